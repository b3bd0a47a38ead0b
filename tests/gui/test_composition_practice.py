"""The five-hint answer box (modules/common/tis/hints.tis) in the real
client's page under Xvfb: how answers split into hints, markup kept whole,
and the pause between hints on the real clock."""

import unittest

from quillmar_gui import Session
from test_pages import BOOTED

HINTS = BOOTED + """
w.include('modules/common/tis/hints.tis');
const holder = w.document.createElement('div');
w.document.body.append(holder);
let allShown = 0;
const box = w.Hints.create(holder, {onAllShown: () => { allShown++; }});
const q = s => holder.querySelector(s);
const spans = () => [...holder.querySelectorAll('.hint-answer > .hint')];
const state = () => ({count: q('.hint-count').textContent, locked: q('.hint-next').classList.contains('answerTiped'),
  shown: spans().map(s => !s.hidden), all: q('.hint-all').textContent, allShown});
const flashEl = w.document.querySelector('#tip-flash');
const flashAfter = act => { flashEl.classList.add('hide'); act();
  return flashEl.classList.contains('hide') ? null : flashEl.querySelector('.flash-title').textContent; };
"""

SPLIT = HINTS + """
const cases = %s;
const out = {};
for (const [name, answer] of cases) {
  box.setAnswer(answer);
  out[name] = {html: spans().map(s => s.innerHTML), hidden: spans().every(s => s.hidden), count: q('.hint-count').textContent};
}
out.bar = q('.hint-next').textContent;
return out;
"""

CASES = [
    ("twelve", "一二三四五六七八九十百千"),
    ("lineBreak", "甲乙<br />丙丁戊己庚辛壬"),
    ("dashFirst", "a-b<br />cdefghij"),
    ("tags", "<b>春风</b>&amp;<i>细雨</i>润物"),
    ("attribute", '<p class="a-b">春风化雨，润物无声。</p>'),
    ("entities", "&lt;p&gt;你好&nbsp;世界"),
    ("hostile", '<img src="x" onerror="window.hacked=1">秋高气爽啊'),
    ("wide", "\U00020000\U00020001\U00020002\U00020003\U00020004\U00020005"),
    ("four", "一二三四"),
    ("one", "<em>好</em>"),
    ("empty", ""),
]

LOCK = HINTS + """
box.setAnswer('一二三四五六七八九十百千');
const out = {start: state()};
q('.hint-next').click();
const first = Date.now();
out.first = state();
// asked again at once, by button and by key: refused with the flash
out.refused = [flashAfter(() => q('.hint-next').click()), flashAfter(() => box.handleKey(90)), state().count];
out.otherKey = box.handleKey(65);
if (!await until(() => !box.locked(), 20000)) throw new Error('the hint button stayed locked');
out.waited = Date.now() - first;
q('.hint-next').click();
const second = Date.now();
out.second = state();
// all at once while the second hint's pause runs; the pause ending later
// does not unlock the button
q('.hint-all').click();
out.all = state();
await new Promise(r => setTimeout(r, Math.max(0, second + 5000 + 700 - Date.now())));
out.afterPause = [state().locked, flashAfter(() => q('.hint-next').click()), state().count];
q('.hint-all').click();
out.hidden = state();
// a new answer starts unlocked at 0
q('.hint-next').click();
box.setAnswer('春眠不觉晓');
out.fresh = state();
return out;
"""


class HintsTest(unittest.TestCase):
    maxDiff = None

    def test_splitting_keeps_markup_whole(self):
        import json
        with Session(name="hints-split") as s:
            r, proc, out, err = s.run_client(SPLIT % json.dumps(CASES), timeout=60)
        self.assertEqual(r.pop("bar"), "提示0 /5快捷键 1 Z 0 ,")
        for name, got in r.items():
            self.assertTrue(got["hidden"], name)
            self.assertEqual(got["count"], "0", name)
        html = {name: got["html"] for name, got in r.items()}
        want = {
            # 12 characters: 2, 2, 2, 2 and the rest
            "twelve": ["一二", "三四", "五六", "七八", "九十百千"],
            # the first "<br />" counts as one character and comes back as a line break
            "lineBreak": ["甲乙", "<br>丙", "丁戊", "己庚", "辛壬"],
            # ... unless a "-" comes first: that one becomes the line break
            "dashFirst": ["a<br>", "b-", "cd", "ef", "ghij"],
            # elements cut between hints close and open again; an entity is one character
            "tags": ["<b>春</b>", "<b>风</b>", "&amp;", "<i>细</i>", "<i>雨</i>润物"],
            # a "-" inside a tag is no text: nothing there turns into a line break
            "attribute": ['<p class="a-b">春风</p>', '<p class="a-b">化雨</p>', '<p class="a-b">，润</p>',
                          '<p class="a-b">物无</p>', '<p class="a-b">声。</p>'],
            "entities": ["&lt;", "p", "&gt;", "你", "好&nbsp;世界"],
            # sanitised: the handler is gone
            "hostile": ['<img src="x">秋', "高", "气", "爽", "啊"],
            # characters outside the basic plane are never halved
            "wide": ["\U00020000", "\U00020001", "\U00020002", "\U00020003", "\U00020004\U00020005"],
            # under five characters: the fifth hint holds everything
            "four": ["", "", "", "", "一二三四"],
            "one": ["", "", "", "", "<em>好</em>"],
            "empty": ["", "", "", "", ""],
        }
        self.assertEqual(html, want)

    def test_lock_between_hints(self):
        with Session(name="hints-lock") as s:
            r, proc, out, err = s.run_client(LOCK, timeout=90)
        hidden = [False] * 5
        self.assertEqual(r["start"], {"count": "0", "locked": False, "shown": hidden, "all": "全部答案", "allShown": 0})
        self.assertEqual(r["first"], {"count": "1", "locked": True, "shown": [True] + [False] * 4, "all": "全部答案", "allShown": 0})
        self.assertEqual(r["refused"], ["请再思考一下，才能提示", "请再思考一下，才能提示", "1"])
        self.assertFalse(r["otherKey"])
        self.assertGreaterEqual(r["waited"], 4950)
        self.assertEqual(r["second"]["count"], "2")
        self.assertEqual(r["second"]["shown"], [True, True, False, False, False])
        self.assertEqual(r["all"], {"count": "5", "locked": True, "shown": [True] * 5, "all": "隐藏答案", "allShown": 1})
        # all shown: the hint button stays locked and asks for nothing more
        self.assertEqual(r["afterPause"], [True, None, "5"])
        self.assertEqual(r["hidden"], {"count": "0", "locked": False, "shown": hidden, "all": "全部答案", "allShown": 1})
        self.assertEqual(r["fresh"], {"count": "0", "locked": False, "shown": hidden, "all": "全部答案", "allShown": 1})


if __name__ == "__main__":
    unittest.main()
