"""The dictionary page shown again and again: a pupil going back and forth
through the footer between "词典" and "学习统计" all afternoon. The footer
leaves a screen without stopping it, so each showing must close what the
last one opened: the client holds one connection to the dictionary file
however many trips it makes (counted in /proc of the session's processes),
and the page still looks words up after the trips."""

import os
import time
import unittest

from dictionary_fixture import DICT_FILE, LOGGED_IN, Services
from quillmar_gui import parse_result

TRIPS = 12

# After each showing the page looks a word up, then asks the test to count
# ("QUILLMAR_COUNT <n>") and waits for the file "counted-<n>" of its home.
BODY = LOGGED_IN + """
if (!await until(() => downloaded(%r), 30000)) throw new Error('the dictionary was not downloaded');
const counted = async n => {
  console.log('QUILLMAR_COUNT ' + n);
  for (const end = Date.now() + 60000; Date.now() < end; await new Promise(r => setTimeout(r, 50)))
    if (w.File.isExists(w.view.home() + 'counted-' + n)) return;
  throw new Error('not counted ' + n);
};
const found = [];
for (let n = 1; n <= %d; n++) {
  const before = w.Dict && w.Dict.dictionary;
  footer('词典');
  if (!await until(() => w.Framework.currentModule === 'Dict' && pageStarted(w, 'Dict') && w.Dict.dictionary
                         && w.Dict.dictionary !== before, 10000))
    throw new Error('no dictionary page at trip ' + n);
  const input = w.document.querySelector('#module-Dict .dict-input');
  input.value = 'apple';
  input.dispatchEvent(new w.Event('input', {bubbles: true}));
  found.push(w.Dict.guesses.length > 0 && w.Dict.guesses[0].word === 'apple');
  await counted(n);
  footer('学习统计');
  if (!await until(() => w.Framework.currentModule === 'Statistic' && pageStarted(w, 'Statistic'), 10000))
    throw new Error('no statistics page at trip ' + n);
}
return found;
""" % (DICT_FILE, TRIPS)


def open_descriptors(path):
    """How many descriptors of any process refer to path."""
    count = 0
    for pid in filter(str.isdigit, os.listdir("/proc")):
        folder = "/proc/%s/fd" % pid
        try:
            links = [os.readlink(os.path.join(folder, fd)) for fd in os.listdir(folder)]
        except OSError:
            continue  # gone, or not ours to read
        count += links.count(path)
    return count


class DictionaryTripsTest(unittest.TestCase):
    def test_one_connection_however_many_trips(self):
        with Services() as services, services.session("dictionary-trips") as s:
            proc = s.start_client(BODY, timeout=240)
            path = os.path.realpath(os.path.join(s.workdir, "data", "system", DICT_FILE))
            counts = []
            deadline = time.monotonic() + 240
            while proc.poll() is None and len(counts) < TRIPS and time.monotonic() < deadline:
                with open(s.client_log) as f:
                    asked = f.read().count("QUILLMAR_COUNT ")
                if asked > len(counts):
                    counts.append(open_descriptors(path))
                    open(os.path.join(s.workdir, "counted-%d" % len(counts)), "w").close()
                else:
                    time.sleep(0.05)
            out, _ = proc.communicate(timeout=60)
            self.assertEqual(proc.returncode, 0, s.read_log()[-3000:])
            # the page looked the word up after every trip
            self.assertEqual(parse_result(out), [True] * TRIPS, s.read_log()[-3000:])
            # never more than one connection (SQLite keeps one descriptor per
            # open file); a count may fall between a close and the next
            # look-up's open, but some count must see the open file, or the
            # counting itself found nothing
            self.assertEqual(len(counts), TRIPS)
            self.assertLessEqual(max(counts), 1, counts)
            self.assertIn(1, counts)


if __name__ == "__main__":
    unittest.main()
