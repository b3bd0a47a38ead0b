"""A pupil's settings go to the account's record through one road, and a
write that fails is told: with the account's database unusable (a folder
where "user.db" was, which no connection opens), choosing a theme and
looking a word up in the dictionary each flash "设置未能保存到本机，请稍后重试",
and the setting stays as stored (the theme is not switched, the history
not grown). Once the file is back, the same choices are written at once;
the record read back holds them."""

import json
import os
import unittest

from dictionary_fixture import DICT_FILE, LOGGED_IN, Services
from test_page_data import rows

NOT_SAVED = "设置未能保存到本机，请稍后重试"

BODY = LOGGED_IN + """
if (!await until(() => downloaded(%r), 30000)) throw new Error('the dictionary was not downloaded');
const flashes = [];
new w.MutationObserver(() => { const t = flash(); if (t !== null) flashes.push(t); })
  .observe(w.document.querySelector('#tip-flash'), {attributes: true, childList: true, subtree: true, characterData: true});
// the flashes that act brings up: the pages tell a setting's fate as they
// write it, so they have all shown once the observer's turn has come
const flashesOf = async act => {
  const from = flashes.length;
  await act();
  await new Promise(r => w.setTimeout(r, 0));
  return [...new Set(flashes.slice(from))];
};
const db = w.QMRDATA_USER + 'pupil01/user.db';
const spoil = () => { w.File.copy(db, db + '.kept'); w.File.unlink(db); w.File.mkdir(db); };
const mend = () => { w.File.rmdir(db); w.File.copy(db + '.kept', db); w.File.unlink(db + '.kept'); };
// each setting: how the pupil changes it, and what it is now
const cases = {
  theme: {
    change: async () => {
      w.Framework.module(w.APP, 'Setting');
      if (!await until(() => w.Framework.currentModule === 'Setting' && pageStarted(w, 'Setting'), 20000)) throw new Error('no settings page');
      const root = w.document.getElementById('module-Setting');
      root.querySelector('[data-tab="theme"]').click();
      root.querySelector('.set-theme[data-theme="Cat"]').click();
    },
    now: () => [w.Session.user.theme, w.document.querySelector('#module-Setting .set-theme[data-theme="Cat"]').classList.contains('current')],
  },
  dictionary: {
    change: async () => {
      footer('词典');
      if (!await until(() => w.Framework.currentModule === 'Dict' && pageStarted(w, 'Dict') && w.Dict.dictionary, 10000))
        throw new Error('no dictionary page');
      const input = w.document.querySelector('#module-Dict .dict-input');
      input.value = 'apple';
      input.dispatchEvent(new w.Event('input', {bubbles: true}));
      w.document.querySelector('#module-Dict .dict-search').click();
    },
    now: () => [JSON.stringify((w.Session.user.dict || {}).searchHistory || {}),
                [...w.document.querySelectorAll('#module-Dict .dict-history-item b')].map(b => b.textContent)],
  },
};
const out = {};
for (const [name, c] of Object.entries(cases)) {
  spoil();
  out[name] = {failed: await flashesOf(c.change), kept: c.now()};
  mend();
  out[name].written = [await flashesOf(c.change), c.now()];
}
return out;
""" % DICT_FILE


class UserSettingsTest(unittest.TestCase):
    def test_a_setting_that_cannot_be_written_is_told_and_kept_as_stored(self):
        with Services() as services, services.session("user-settings") as s:
            r, proc, out, err = s.run_client(BODY, screenshot="user-settings.png", timeout=120)
            self.assertEqual(proc.returncode, 0, err[-3000:])
            with open(os.path.join(s.workdir, "data", "system", "user.key")) as f:
                key = f.read().strip()
            [[text]] = rows(os.path.join(s.workdir, "data", "user_data", "pupil01", "user.db"), key,
                            "SELECT text FROM basic WHERE id = 1;")
        stored = json.loads(text)
        # unwritten: told, and nothing changed
        self.assertEqual(r["theme"]["failed"], [NOT_SAVED])
        self.assertEqual(r["theme"]["kept"][0], "Default")
        self.assertFalse(r["theme"]["kept"][1])
        self.assertEqual(r["dictionary"]["failed"], [NOT_SAVED])
        self.assertEqual(r["dictionary"]["kept"], ["{}", []])
        # written: the choice, told as before, and in the record
        self.assertEqual(r["theme"]["written"][0], ["选择主题「好咪」"])
        self.assertEqual(r["theme"]["written"][1][0], "Cat")
        self.assertTrue(r["theme"]["written"][1][1])
        self.assertEqual(r["dictionary"]["written"], [[], [r["dictionary"]["written"][1][0], ["apple"]]])
        self.assertEqual(stored["theme"], "Cat")
        self.assertEqual([h["word"] for h in stored["dict"]["searchHistory"]["0"]], ["apple"])


if __name__ == "__main__":
    unittest.main()
