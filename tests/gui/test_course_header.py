"""The header of the English course page (which English, pinyin and
literacy courses share), drawn from its own markup and style sheet in the
real client: the choices "英音" and "重复1次" keep as much room between
their border and their text as the buttons beside them, so no character
of theirs meets the border. Checked on the screenshot's pixels
(course-header.png)."""

import unittest

from quillmar_gui import Session
from test_pages import BOOTED
from test_widgets import BOX, read_png

PAGE = "modules/english/course/course.html"

SCRIPT = BOOTED + BOX + """
box.style.width = '1000px';
box.style.height = '60px';
w.Framework.show(box, %r);
const head = box.querySelector('.course-head');
box.querySelector('.course-title').textContent = '单词识记';
if (!await until(() => w.getComputedStyle(head).display === 'flex', 10000)) throw new Error('the style sheet did not apply');
await frameDone();
// each control's box on the screen: [text, left, top, right, bottom]
const place = el => [el.tagName === 'SELECT' ? el.selectedOptions[0].textContent : el.textContent, ...at(el, 0, 0), ...at(el, 1, 1)];
return {buttons: [...head.querySelectorAll('button')].map(place), choices: [...head.querySelectorAll('select')].map(place)};
""" % PAGE


def text_room(rows, control):
    """Columns between a control's left edge and the first dark pixel of
    its text, over its middle rows (its border is light)."""
    _, left, top, right, bottom = control
    middle = range(top + (bottom - top) // 4, bottom - (bottom - top) // 4)
    for x in range(left, right):
        if any(sum(rows[y][x]) / 3 < 110 for y in middle):
            return x - left
    return None


class CourseHeaderTest(unittest.TestCase):
    def test_choices_keep_their_text_off_the_border(self):
        with Session(name="course-header") as s:
            r, proc, out, err = s.run_client(SCRIPT, screenshot="course-header.png")
            self.assertEqual(proc.returncode, 0, err)
            _, _, rows = read_png(s.artifact("course-header.png"))
        self.assertEqual([c[0] for c in r["choices"]], ["英音", "重复1次"])
        buttons = {b[0]: text_room(rows, b) for b in r["buttons"]}
        choices = {c[0]: text_room(rows, c) for c in r["choices"]}
        self.assertTrue(all(room is not None for room in list(buttons.values()) + list(choices.values())), (buttons, choices))
        self.assertGreaterEqual(min(choices.values()), min(buttons.values()), (buttons, choices))


if __name__ == "__main__":
    unittest.main()
