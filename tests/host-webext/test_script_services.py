"""The window functions, thread tasks, result events and timers of the web
process, driven in the real client under Xvfb. Runs the test build of the
client (QM_BIN_DIR), whose extension also has the native test object
QmProbe."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gui"))
from quillmar_gui import Session, _children_of  # noqa: E402

HELPERS = """
const sleep = ms => new Promise(r => setTimeout(r, ms));
const until = async (cond, ms = 10000) => {
  for (const end = Date.now() + ms; Date.now() < end; await sleep(20))
    if (cond()) return true;
  return false;
};
const errorOf = f => { try { f(); return 'no error'; } catch (e) { return e.name + ': ' + e.message; } };
"""

TABLE = ["minimize", "maximize", "desktopDir", "globalConfig", "addTimer", "removeTimer", "removeAllTimer",
         "threadTask", "fileModifyDateTime", "closeScheduler"]
FACTORIES = ["Algorithm_create", "Compression_create", "Grpc_create", "Net_create", "SDL_create", "Utils_create",
             "SQLite_create", "MQ_create", "RecordQueue_create", "Security_create"]


class ScriptServicesTest(unittest.TestCase):
    def run_script(self, script, session=None, **env):
        if session is None:
            with Session() as s:
                return self.run_script(script, s, **env)
        result, proc, out, err = session.run_client(HELPERS + script, **env)
        self.assertEqual(proc.returncode, 0, err)
        return result, out

    def test_table_matches_name_and_argument_count(self):
        script = """
const fn = () => 0;
const wrong = [['minimize', [1]], ['maximize', [1, 2]], ['desktopDir', [0]], ['globalConfig', [0]],
               ['addTimer', [fn, 10]], ['addTimer', [fn, 10, false, 1]], ['removeTimer', []],
               ['threadTask', ['minimize']], ['threadTask', [1, 2, 3, 4]], ['fileModifyDateTime', []],
               ['closeScheduler', [true]], ['QmProbe_create', [1]]];
const factories = %s;
return {
  wrong: wrong.map(([name, args]) => name + ': ' + errorOf(() => view[name](...args)).split(':')[0]),
  names: Object.keys(view),
  factories: factories.map(n => [n, typeof view[n]]),
  unknown: errorOf(() => view.noSuchFunction()),
  config: view.globalConfig(),
  desktop: view.desktopDir(),
  probe: String(view.QmProbe_create()),
};
""" % FACTORIES
        with Session() as s:
            home = os.path.join(s.workdir, "home")
            os.makedirs(home)
            result, _ = self.run_script(script, s, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "cfg"))
        for line in result["wrong"]:
            self.assertTrue(line.endswith(": TypeError"), line)
        self.assertTrue(result["unknown"].startswith("TypeError"), result["unknown"])
        for name in TABLE + ["QmProbe_create"]:
            self.assertIn(name, result["names"])
        # A factory whose object is not built is no function at all; one that
        # is built is a function.
        for name, kind in result["factories"]:
            self.assertIn(kind, ("undefined", "function"), name)
            self.assertEqual(kind == "function", name in result["names"], name)
        # the client under test says so, for the pages' test seam
        self.assertEqual(result["config"], {"FilePrefix": "this://app/", "testMode": True})
        self.assertEqual(result["desktop"], os.path.join(home, "Desktop"))
        self.assertFalse(os.path.exists(os.path.join(home, "Desktop")))

    def test_thread_task_ids_and_success_on_the_page_thread(self):
        script = """
const probe = view.QmProbe_create();
const ids = [], maps = [], events = [];
for (let i = 0; i < 3; i++) {
  const options = {success: (onScriptThread, id) => events.push({onScriptThread, id}),
                   complete: () => events.push('complete')};
  ids.push(view.threadTask(probe, 'report', options));
  maps.push(options.requestId);
}
const unknownMethod = view.threadTask(probe, 'noSuchMethod', {});
await until(() => events.length === 6);
await sleep(100);
return {ids, maps, events, unknownMethod,
        notAsset: errorOf(() => view.threadTask({}, 'report', {})),
        stringAsset: errorOf(() => view.threadTask('probe', 'report', {}))};
"""
        result, _ = self.run_script(script)
        ids = result["ids"]
        self.assertEqual(result["maps"], ids)
        self.assertEqual(ids, list(range(ids[0], ids[0] + 3)))
        self.assertEqual(result["unknownMethod"], ids[2] + 1)
        successes = [e for e in result["events"] if e != "complete"]
        self.assertEqual(sorted(e["id"] for e in successes), ids)
        # The method ran on a worker; its handler ran in the page.
        self.assertTrue(all(e["onScriptThread"] is False for e in successes), successes)
        self.assertEqual(result["events"].count("complete"), 3)
        self.assertEqual(result["notAsset"], "Error: instance is not asset.")
        self.assertEqual(result["stringAsset"], "Error: instance is not asset.")

    def test_thread_task_method_that_throws_raises_error_then_complete(self):
        # A Net request whose type it does not know throws on the worker;
        # the page hears it as any failed work, twice over.
        script = """
const net = view.Net_create(null);
const events = [];
for (const type of [Symbol.for('teleport'), 42]) {
  view.threadTask(net, 'request', {type, url: 'http://127.0.0.1:9/never',
                                   success: () => events.push('success'),
                                   error: (text, code) => events.push(['error', String(text), code]),
                                   complete: (a, code) => events.push(['complete', a, code])});
  await until(() => events.length && events[events.length - 1][0] === 'complete', 5000);
}
await sleep(100);
return events;
"""
        result, _ = self.run_script(script)
        failure = ["error", "parse request failed.", -1]
        self.assertEqual(result, [failure, ["complete", None, -1], failure, ["complete", None, -1]])

    def test_timers_repeat_once_and_remove_from_their_callback(self):
        script = """
let repeats = 0, once = 0, selfCount = 0, selfRemoved = null, zero = 0;
const r = view.addTimer(() => repeats++, 50, false);
const o = view.addTimer(() => once++, 50, true);
const self = view.addTimer(() => { selfCount++; selfRemoved = view.removeTimer(self); }, 20, 0);
const z = view.addTimer(() => zero++, 0, false);
const bad = [view.addTimer(() => 0, '50', false), view.addTimer('f', 50, false), view.addTimer(() => 0, 1.5, true)];
// A loaded machine may run the timers late, never early: wait for the
// repeats, then check they did not come faster than their interval.
const started = performance.now();
await until(() => repeats >= 6 && zero > 10 && once === 1);
const removed = view.removeTimer(r);
view.removeTimer(z);
const atRemoval = [repeats, zero, performance.now() - started];
await sleep(200);
return {ids: [r, o, self, z], repeats, atRemoval, zero, once, selfCount, selfRemoved, bad, removed,
        removeAgain: view.removeTimer(r), removeString: view.removeTimer('1'), removeAll: view.removeAllTimer()};
"""
        result, _ = self.run_script(script)
        ids = result["ids"]
        self.assertEqual(ids, list(range(ids[0], ids[0] + 4)))
        repeats, _, elapsed_ms = result["atRemoval"]
        self.assertGreaterEqual(repeats, 6)
        self.assertLessEqual(repeats, elapsed_ms / 50 + 1)  # every 50 ms, never more often
        self.assertEqual(result["repeats"], result["atRemoval"][0])
        self.assertEqual(result["zero"], result["atRemoval"][1])
        self.assertGreater(result["zero"], 10)  # interval 0 repeats, once per pass
        self.assertEqual(result["once"], 1)
        self.assertEqual(result["selfCount"], 1)
        self.assertIs(result["selfRemoved"], True)
        self.assertEqual(result["bad"], [-1, -1, -1])
        self.assertIs(result["removed"], True)
        self.assertIs(result["removeAgain"], False)
        self.assertIs(result["removeString"], False)
        self.assertEqual(result["removeAll"], 0)

    @staticmethod
    def touched_file(session):
        path = os.path.join(session.workdir, "touched.txt")
        with open(path, "w") as f:
            f.write("x")
        os.utime(path, (1600000000, 1600000123))
        return path

    def test_file_modify_date_time(self):
        with Session() as s:
            path = self.touched_file(s)
            script = """
return {touched: view.fileModifyDateTime(%r), missing: view.fileModifyDateTime(%r),
        notString: view.fileModifyDateTime(12)};
""" % (path, path + ".missing")
            result, _ = self.run_script(script, s)
        self.assertEqual(result, {"touched": 1600000123, "missing": 0, "notString": 0})

    def test_file_modify_date_time_of_a_path_with_a_nul(self):
        # Cut at the NUL the text would name an existing file; it names none.
        with Session() as s:
            path = self.touched_file(s)
            script = """
const path = %r;
return {whole: view.fileModifyDateTime(path), nul: view.fileModifyDateTime(path + '\\0x'),
        passwd: view.fileModifyDateTime('/etc/passwd\\0x'), nulLength: (path + '\\0x').length - path.length};
""" % path
            result, _ = self.run_script(script, s)
        self.assertEqual(result, {"whole": 1600000123, "nul": 0, "passwd": 0, "nulLength": 2})

    def test_close_scheduler_silences_queued_and_later_events(self):
        script = """
const probe = view.QmProbe_create();
let progress = 0, late = 0, completes = 0;
view.threadTask(probe, 'fireEvents', {count: 50, gapMs: 0, progress: () => progress++, complete: () => completes++});
view.threadTask(probe, 'report', {delayMs: 300, success: () => late++, complete: () => completes++});
// Keep the page busy while the worker queues its events.
for (const end = Date.now() + 100; Date.now() < end;) {}
const closed = view.closeScheduler();
await sleep(700);
return {closed, progress, late, completes};
"""
        result, _ = self.run_script(script)
        self.assertEqual(result, {"closed": True, "progress": 0, "late": 0, "completes": 0})

    def test_thread_task_by_name_minimizes_from_a_worker(self):
        script = """
await until(() => document.visibilityState === 'visible', 5000);
const id = view.threadTask('minimize', {});
const other = view.threadTask('noSuchFunction', 0);
const hidden = await until(() => document.visibilityState === 'hidden', 5000);
await sleep(200);
return {id, other, hidden};
"""
        with Session(window_manager=True) as s:
            result, out = self.run_script(script, s)
        self.assertEqual(result["other"], result["id"] + 1)
        self.assertTrue(result["hidden"], result)
        lines = out.splitlines()
        self.assertIn("1", lines)
        self.assertIn("0", lines)

    def test_exit_with_a_task_still_running(self):
        script = """
const probe = view.QmProbe_create();
view.threadTask(probe, 'report', {delayMs: 60000});
await sleep(100);
return 'leaving';
"""
        with Session() as s:
            begin = time.time()
            proc = s.start_client(HELPERS + script, timeout=30)
            out, err = proc.communicate(timeout=60)
            self.assertIn('QUILLMAR_TEST_RESULT: "leaving"', out)
            self.assertEqual(proc.returncode, 0, err)
            # well short of the task's minute, with room for a busy machine
            self.assertLess(time.time() - begin, 45)
            for _ in range(300):
                if not _children_of(proc.pid):
                    break
                time.sleep(0.1)
            self.assertEqual(_children_of(proc.pid), [], "WebKit processes outlived the client")


if __name__ == "__main__":
    unittest.main()
