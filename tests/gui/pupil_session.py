"""A client session against the local API service with a pupil logged in
the way a pupil does it (typing the account and password, pressing 登录),
for the tests of the screens behind the login."""

import json
import os
import signal
import socket

from quillmar_gui import Session
from test_client import WAIT_HELPER
from test_page_data import rows

VERSION = {"production": {"active": True, "versionNo": 3}, "development": {"active": False, "versionNo": 3}}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def point_at_services(s, online_url, word_sound_url=None, version=VERSION):
    """Points the session's client at the API stand-in (and a word-sound
    host; none given: a closed port, which the start's letter pre-fetch
    meets without a flash of its own); version None leaves version.json out."""
    if version is not None:
        with open(os.path.join(s.workdir, "version.json"), "w") as f:
            json.dump(version, f)
    with open(os.path.join(s.workdir, "quillmar.conf"), "a") as f:
        f.write(f"\nonline_url_production={online_url}\n")
        f.write(f"word_sound_url={word_sound_url or f'http://127.0.0.1:{free_port()}/sound/'}\n")


def account_record(s, account="pupil01"):
    """The account's record as the client stored it on disk (a value)."""
    with open(os.path.join(s.workdir, "data", "system", "user.key")) as f:
        key = f.read().strip()
    [[text]] = rows(os.path.join(s.workdir, "data", "user_data", account, "user.db"), key, "SELECT text FROM basic WHERE id = 1;")
    return json.loads(text)


def kill_once_logged(s, script, line, bound_s=90):
    """Runs the client with script and kills it (SIGKILL: no logout, no
    exit, nothing written on the way out) the moment its page logs line;
    answers whether the line came within bound_s seconds. What a pupil's
    choice wrote at once is then on disk, and nothing else is."""
    proc = s.start_client(script, timeout=bound_s + 30)
    came = s.wait_for_log(proc, line, bound_s)
    if proc.poll() is None:
        os.kill(proc.pid, signal.SIGKILL)
    proc.communicate(timeout=30)
    return came


def pupil_session(name, online_url, wm=False, word_sound_url=None):
    s = Session(name=name, window_manager=wm)
    point_at_services(s, online_url, word_sound_url)
    return s


# `w` is the boot page's window; `login(account, password, save)` logs in
# from the login page (ticking 记住密码 with save) and waits for the shell; `flash()` is the flash on screen,
# `flashes` every flash title shown so far; `popup()` the modal popup and
# `press(text)` one of its buttons; `footer(text)` clicks a footer entry;
# `pageErrors` the page's uncaught errors and unhandled rejections so far.
SHELL = WAIT_HELPER + """
const w = pageWindow();
const pageErrors = [];
w.addEventListener('error', e => pageErrors.push(String(e.message)));
w.addEventListener('unhandledrejection', e => pageErrors.push('unhandled: ' + String(e.reason && e.reason.message || e.reason)));
if (!await until(() => w.Framework && w.Framework.currentModule === 'Login' && w.document.getElementById('module-Login'), 20000))
  throw new Error('no login page');
const flashes = [];
const flash = () => { const el = w.document.querySelector('#tip-flash');
  return el && !el.classList.contains('hide') ? el.querySelector('.flash-title').textContent : null; };
// every showing of the flash, also of one with the same title again
new w.MutationObserver(() => { const t = flash(); if (t !== null) flashes.push(t); })
  .observe(w.document.querySelector('#tip-flash'), {attributes: true, childList: true, subtree: true, characterData: true});
const popup = () => {
  const name = w.CTip.showing();
  if (!name || name === 'loading') return name;
  const el = w.document.querySelector('#component-tip [data-popup="' + name + '"]');
  return {name, title: (el.querySelector('h3') || {}).textContent || '', tip: (el.querySelector('.tip-text') || {}).textContent || '',
          buttons: [...el.querySelectorAll('.tip-buttons button')].filter(b => b.offsetParent).map(b => b.textContent)};
};
const press = text => [...w.document.querySelectorAll('#component-tip .tip-buttons button')].find(b => b.textContent === text && b.offsetParent).click();
const typeInto = (el, text) => { el.focus(); el.value = text; el.dispatchEvent(new w.Event('input', {bubbles: true}));
  el.dispatchEvent(new w.Event('change', {bubbles: true})); };
const login = async (account, password, save = false) => {
  if (!await until(() => w.Session.onlineConfig && w.CTip.showing() === null && pageStarted(w, 'Login'), 20000)) throw new Error('no configuration');
  const f = name => w.document.querySelector('#module-Login [name="' + name + '"]');
  if (w.document.querySelector('#module-Login .login-view[data-view="login"]').classList.contains('hide'))
    w.document.querySelector('#module-Login .login-tile').click();   // the "add" tile leads to the form
  typeInto(f('account'), account); typeInto(f('password'), password);
  if (f('savePassword').checked !== save) f('savePassword').click();
  w.document.querySelector('#module-Login [data-action="login"]').click();
  if (!await until(() => w.Framework.currentModule !== 'Login' && !!w.document.getElementById('component-footer'), 20000))
    throw new Error('login failed: ' + JSON.stringify(flashes));
};
const footer = text => [...w.document.querySelectorAll('#component-footer .footer-item')].find(e => e.textContent === text).click();
"""
