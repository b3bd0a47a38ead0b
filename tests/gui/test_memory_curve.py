"""The memory-curve queue (`DemC`) in the real client under Xvfb: the
queue rebuilt after wrong answers, colours by stage, test errors, the
curve read from the online configuration, and the wrong words due for
review."""

import unittest

from quillmar_gui import Session
from test_pages import BOOTED


def curve(general="[1, 2, 3, 4]", spell="[1, 5, 5, 5]", review="[0, 1, 2]", unit="day"):
    """A "REPEAT_ALGORITHM" text as the service sends it."""
    return ("{learn_repeat: {sequence: {general: %s, spell: %s}}, review_repeat: {sequence: %s, unit: '%s'}}"
            % (general, spell, review, unit))


# Local date text of now + offset seconds, in the form the service writes.
DATE_HELPER = """
const pad = n => String(n).padStart(2, '0');
const NOW = new Date(2026, 5, 15, 12, 0, 0).getTime();
const at = s => { const d = new Date(NOW + s * 1000);
  return d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate()) + ' ' + pad(d.getHours()) + ':'
         + pad(d.getMinutes()) + ':' + pad(d.getSeconds()); };
const errorOf = f => { try { f(); return 'no error'; } catch (e) { return [e.name, e.message.startsWith('DemC assertion') ? 'assertion' : e.message]; } };
"""

# The queue after each step: (course type, start queue, steps), a step
# being "next" or an id answered wrongly.
ERROR_CASES = {
    "first worked example": (1, list(range(11, 21)), ["next", 11],
                             "12 11-1 13 14 11-2 15 16 17 11-3 18 19 20 11-4"),
    "spelling curve stops at the end": (3, [12, 13], [11], "12 11-1 13 11-2"),
    "empty queue": (1, [], [11], "11-1"),
    "one plain entry: records appended": (1, ["30-1", 12, "20-2"], [11],
                                          "12 30-1 11-1 20-2 30-2 11-2 20-3 30-3 11-3 20-4 30-4 11-4"),
    "old record of the wrong word dropped": (1, [12, "11-2", 13, 14, 15, "11-3", 16], [11],
                                             "12 11-1 13 14 11-2 15 16 11-3"),
    "two interleaved chains": (1, list(range(11, 21)), ["next", 11, "next", "next", "next", 13],
                               "14 11-2 13-1 15 16 13-2 11-3 17 18 13-3 19 11-4 20 13-4"),
    # a stage text is read up to its first non-digit and written back plain
    # ("5-01" as 5-1, "8-1-2" as 8-1, "7-x" as 7-NaN, never spaced)
    "stage texts rewritten": (1, [12, "5-01", 13, "6-2x", 14, "7-x", 15, "8-1-2", 16, "5-3", 17, 18], [11, "next", "next"],
                              "11-1 6-2 5-2 11-2 13 6-3 5-3 11-3 7-NaN 14 6-4 5-4 11-4 8-1 15 16 8-2 17 18 8-3"),
    "wrong word's own plain entry last: its chain stops": (1, [12, 13, 14, 11], [11], "12 11-1 13 14 11"),
    "a chain's later copy at the end dropped": (1, [12, "20-1", 13, 14, 15, 16, 17, 18, "20-1"], [11],
                                                "12 20-1 11-1 13 20-2 11-2 14 15 20-3 11-3 16 17 18 20-4 11-4"),
    "spaced to the end twice": (1, [12, "20-1", 13, 14, "11-1", 15, "20-3"], [11],
                                "12 20-1 11-1 13 20-2 11-2 14 15 20-3 11-3 20-4 11-4"),
}


class MemoryCurveTest(unittest.TestCase):
    def test_queue(self):
        script = BOOTED + DATE_HELPER + """
const D = w.DemC, out = {};
// no curve yet, then a malformed one: a clear error, and no queue
w.Session.onlineConfig = {};
out.missing = [errorOf(() => new D(1)), D.configurationError().name];
out.malformed = [%s].map(text => { w.Session.onlineConfig = {REPEAT_ALGORITHM: text}; return errorOf(() => new D(1))[0]; });
// once the curve is there the next queue reads it
w.Session.onlineConfig = {REPEAT_ALGORITHM: %r};
out.readLater = D.configurationError();
out.cases = {};
for (const [name, [type, start, steps]] of Object.entries(%s)) {
  const q = new D(type);
  q.set(start);
  const shown = [];
  for (const step of steps) {
    if (step === 'next') shown.push(q.next());
    else q.error(step);
  }
  out.cases[name] = [q.queue.join(' '), shown.map(s => s.entry + ' ' + s.color)];
}
// a later change of the configuration does not reach the queues
w.Session.onlineConfig = {REPEAT_ALGORITHM: %r};
const q = new D(3);
out.curves = [new D(1).learnRepeat, q.learnRepeat, q.reviewRepeat];
q.set(['5-1', 6, '5-3', '7-1', '5-9', 8]);
out.haveWord = [q.haveWord(5), q.haveWord('7'), q.haveWord(9)];
q.adjustTestError(5);
out.adjusted = q.queue.join(' ');
out.plainInTest = errorOf(() => q.adjustTestError(6));
out.afterAssertion = q.queue.join(' ');
out.colors = [];
while (q.haveNext()) out.colors.push(q.next());
out.emptyNext = q.next();
out.popped = (() => { q.pushBack(2); q.pushFront(1); q.pushBack(3); return [q.popFront(), q.queue]; })();
// random queues against the steps written out literally, with splices
const literal = (queue, E, L) => {
  const parse = e => { const h = e.indexOf('-'); return h < 0 ? {id: e, n: null} : {id: e.slice(0, h), n: +e.slice(h + 1)}; };
  const P = [], R = [], seen = new Set();
  queue.forEach((e, i) => { const {id, n} = parse(e); if (n === null) P.push(e);
    else if (id !== E && !seen.has(id)) { seen.add(id); R.push([id, n, i]); } });
  R.push([E, 1, queue.length ? 1 : 0]);
  R.sort((a, b) => a[2] - b[2] || b[1] - a[1]);
  const m = P.length;
  for (const [id, n, p] of R) {
    if (m <= 1 || p >= P.length) { P.push(id + '-' + n); continue; }
    let k = p; while (k < P.length && parse(P[k]).n !== null) k++;
    P.splice(k, 0, id + '-' + n);
  }
  for (let i = 0; i < P.length; i++) {
    const {id, n} = parse(P[i]);
    if (n === null || n + 1 > L.length) continue;
    if (parse(P[P.length - 1]).id === id) break;
    const k = i + L[n] + 1;
    if (k >= P.length) P.push(id + '-' + (n + 1)); else P.splice(k, 0, id + '-' + (n + 1));
  }
  return P;
};
out.randomDisagree = [];
// every other round on one long-lived queue, as a lesson keeps its own
const shared = new D(1);
for (let round = 0; round < 400; round++) {
  const curve = [[1, 2, 3, 4], [1, 5, 5, 5], [0, 0, 1], [3], []][round %% 5];
  const queue = Array.from({length: Math.floor(Math.random() * (round %% 8 ? 30 : 300))}, () => {
    const id = 1 + Math.floor(Math.random() * 12);
    return Math.random() < 0.5 ? String(id) : id + '-' + (1 + Math.floor(Math.random() * 5)); });
  const E = String(1 + Math.floor(Math.random() * 12));
  const r = round %% 2 ? shared : new D(1);
  r.learnRepeat = curve;
  r.set(queue);
  r.error(E);
  const expected = literal(queue, E, curve);
  if (r.queue.join(' ') !== expected.join(' ')) out.randomDisagree.push([queue, E, curve, r.queue, expected]);
  // a second wrong answer on the rebuilt queue
  const E2 = String(1 + Math.floor(Math.random() * 12));
  const again = literal(r.queue.slice(), E2, curve);
  r.error(E2);
  if (r.queue.join(' ') !== again.join(' ')) out.randomDisagree.push([expected, E2, curve, r.queue, again]);
}
out.ownColors = (() => { const c = new D(1, ['a', 'b']); c.set(['4-1', '4-2', 4]); return [c.next(), c.next(), c.next()]; })();
return out;
""" % (", ".join(repr(t) for t in ["{learn_repeat: ", "[1, 2]", curve(general="[1, 'x']"), curve(unit="week"),
                                  curve(review="null")]),
       curve(), {k: [v[0], v[1], v[2]] for k, v in ERROR_CASES.items()}, curve(general="[9]"))
        with Session(name="demc") as s:
            r, proc, out, err = s.run_client(script)
        self.assertEqual(r["missing"][0][0], "DemCConfigError", err)
        self.assertIn("学习曲线配置无效", r["missing"][0][1])
        self.assertEqual(r["missing"][1], "DemCConfigError")
        self.assertEqual(r["malformed"], ["DemCConfigError"] * 5)
        self.assertIsNone(r["readLater"])
        self.assertIn("the online configuration holds no REPEAT_ALGORITHM", err)
        self.assertIn("review_repeat.unit is not minute, hour or day: week", err)
        for name, (_, _, _, expected) in ERROR_CASES.items():
            self.assertEqual(r["cases"][name][0], expected, name)
        self.assertEqual(r["cases"]["two interleaved chains"][1],
                         ["11 #FF0000", "12 #FF0000", "11-1 #ff4600", "13 #FF0000"])
        self.assertEqual(r["cases"]["stage texts rewritten"][1], ["12 #FF0000", "5-1 #ff4600"])
        self.assertEqual(r["randomDisagree"][:3], [])
        self.assertEqual(r["curves"], [[1, 2, 3, 4], [1, 5, 5, 5], [0, 1, 2]])
        self.assertEqual(r["haveWord"], [True, True, False])
        self.assertEqual(r["adjusted"], "5-2 6 5-4 7-1 5-10 8")
        self.assertEqual(r["plainInTest"], ["Error", "assertion"])
        self.assertEqual(r["afterAssertion"], "5-2 6 5-4 7-1 5-10 8")
        self.assertEqual(r["colors"], [{"entry": "5-2", "color": "#946e02"}, {"entry": "6", "color": "#FF0000"},
                                       {"entry": "5-4", "color": "#0076aa"}, {"entry": "7-1", "color": "#ff4600"},
                                       {"entry": "5-10"}, {"entry": "8", "color": "#FF0000"}])
        self.assertEqual(r["emptyNext"], {"entry": None, "color": "#FF0000"})
        self.assertEqual(r["popped"], ["1", ["2", "3"]])
        self.assertEqual(r["ownColors"], [{"entry": "4-1", "color": "b"}, {"entry": "4-2"}, {"entry": "4", "color": "a"}])

    def test_review(self):
        """Due words by unit, interval and date; the records at the
        sequence's end, in the future or with a bad date are not due."""
        day = 86400
        records = [
            ("never due at a zero interval", 0, "at(-30 * DAY)"),
            ("due one minute past the interval", 1, "at(-DAY - 60)"),
            ("not due exactly at the interval", 1, "at(-DAY)"),
            ("due at the second interval", 2, "at(-2 * DAY - 1)"),
            ("not due within the second interval", 2, "at(-DAY - 60)"),
            ("reviewNum at the sequence's length", 3, "at(-300 * DAY)"),
            ("reviewNum past the sequence", 4, "at(-300 * DAY)"),
            ("a date in the future", 1, "at(5 * DAY)"),
            ("date without time", 1, "'2026-06-13'"),
            ("day that does not exist", 1, "'2026-02-30 08:00:00'"),
            ("not a date", 1, "'yesterday'"),
            ("reviewNum as text", "'2'", "at(-3 * DAY)"),
        ]
        due = ["due one minute past the interval", "due at the second interval", "date without time",
               "reviewNum as text"]
        script = BOOTED + DATE_HELPER + """
const DAY = %d;
w.Session.onlineConfig = {REPEAT_ALGORITHM: %r};
const q = new w.DemC(1);
const records = [%s];
const names = list => list.map(r => r.name);
const keyed = {};
records.forEach((r, i) => keyed['k' + i] = r);
return {array: names(q.review(records, NOW)), object: names(q.review(keyed, NOW)), text: q.review('words', NOW),
        none: q.review(null, NOW),
        // without a time given, the present
        present: [at((Date.now() - NOW) / 1000 - 2 * DAY), at((Date.now() - NOW) / 1000)]
          .map(d => q.review([{reviewNum: 1, lastReviewDate: d}]).length)};
""" % (day, curve(), ", ".join("{name: %r, reviewNum: %s, lastReviewDate: %s}" % r for r in records))
        with Session(name="demc-review") as s:
            r, proc, out, err = s.run_client(script)
        self.assertEqual(r["array"], due, err)
        self.assertEqual(r["object"], due)
        self.assertEqual([r["text"], r["none"], r["present"]], [[], [], [1, 0]])
        self.assertIn("Date parse error: 2026-02-30 08:00:00", err)
        self.assertIn("Date parse error: yesterday", err)
        self.assertIn("review questions type string is not type of (array, object)", err)

    def test_review_units(self):
        """One client per unit: the curve is read once per page."""
        ages = {"31 minutes": 31 * 60, "29 hours": 29 * 3600, "31 hours": 31 * 3600, "31 days": 31 * 86400}
        expected = {"minute": ["31 minutes", "29 hours", "31 hours", "31 days"],
                    "hour": ["31 hours", "31 days"], "day": ["31 days"]}
        for unit, due in expected.items():
            script = BOOTED + DATE_HELPER + """
w.Session.onlineConfig = {REPEAT_ALGORITHM: %r};
const ages = %r;
return new w.DemC(2).review(Object.entries(ages).map(([name, s]) => ({name, reviewNum: 1, lastReviewDate: at(-s)})), NOW)
  .map(r => r.name);
""" % (curve(review="[0, 30]", unit=unit), ages)
            with Session(name="demc-" + unit) as s:
                r, proc, out, err = s.run_client(script)
            self.assertEqual(r, due, unit + "\n" + err)


if __name__ == "__main__":
    unittest.main()
