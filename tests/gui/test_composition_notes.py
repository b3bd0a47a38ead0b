"""The composition notes in the real client under Xvfb, driven as a pupil
would from the Chinese course centre's "作文笔记", against the local API
stand-in (which keeps the notes) over the sample packages of
tools/composition-course: the list (kinds, search, local times, service
markup kept harmless), a note of a course not on disk, bulk removal, and
the details (lines removed one by one and all at once, a kept exercise with
its hints). Notes are kept the way the lesson pages keep them, with
CompCollect from the page. Screenshots stay in the build's test-artifacts
folder."""

import datetime
import os
import re
import sys
import unittest
from zoneinfo import ZoneInfo

from loopback_service import ApiService
from pupil_session import pupil_session
from test_composition_centre import CENTRE, CompositionPackages

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "composition-course"))
from sample_texts import READING_TEXTS  # noqa: E402

ZONE = "Asia/Shanghai"  # the client's time zone: local times are not UTC
HOSTILE = '<img src="x" onerror="top.__pwned = 1">我的老师<script>top.__pwned = 2</script>'

# After CENTRE (pupil01 at the Chinese centre): `api(method, request)` calls
# the service as the pages do; `keep(course, type, chapter, ids)` keeps
# items as the lesson pages do; `toNotes()` opens the notes from the centre;
# `entries()` describes the list; `details()` the details page.
NOTES = CENTRE + """
const api = (method, request) => new Promise((resolve, reject) => w.Net.GRPC({
  method: '/appApi.Engine/' + method, requestName: 'appApi.' + method + 'Request',
  responseName: method === 'CompRemoveCollect' ? 'appApi.Empty' : 'appApi.' + method + 'Response',
  request: Object.assign({userId: w.Session.user.basic.id}, request), success: resolve,
  error: e => reject(new Error(method + ': ' + JSON.stringify(e)))}));
const keep = (course, type, chapter, ids) => api('CompCollect', {productId: course, type, columnId: chapter, targetId: ids});
const notesPage = () => w.document.getElementById('module-CompositionNote');
const detailsPage = () => w.document.getElementById('module-CompositionNoteDetails');
const shown = el => !!el && el.offsetParent !== null;
const part = s => notesPage().querySelector(s);
const entries = () => [...notesPage().querySelectorAll('.note-entry')].map(e => ({
  type: Number(e.dataset.type), text: e.querySelector('.note-body').textContent, checked: e.classList.contains('checked'),
  lesson: (e.querySelector('.note-lesson') || {}).textContent || null, title: e.querySelector('.note-title').innerHTML,
  course: e.querySelector('.note-course').textContent, created: e.querySelector('.note-created').textContent}));
const listed = async n => await until(() => notesPage() && w.CTip.showing() === null &&
  (n === 0 ? shown(part('.note-empty')) : notesPage().querySelectorAll('.note-entry').length === n), 20000);
const toNotes = async n => {
  page().querySelector('[data-action="remark"]').click();
  if (!await listed(n)) throw new Error('no notes: ' + (notesPage() ? notesPage().textContent : 'no page'));
};
const entry = text => [...notesPage().querySelectorAll('.note-entry')].find(e => e.textContent.includes(text));
const act = a => part('[data-action="' + a + '"]').click();
const tab = t => notesPage().querySelector('.note-tab[data-type="' + t + '"]').click();
const searchFor = t => { const s = part('.note-search'); s.value = t; s.dispatchEvent(new w.Event('input', {bubbles: true})); };
const flashContent = () => w.document.querySelector('#tip-flash .flash-content').textContent;
const confirmRemoval = async () => {
  await until(() => popup() && popup().name === 'normal');
  const asked = popup();
  press('确认移除');
  return asked;
};
const kept = async () => (await api('CompCollectionLists', {})).lists || [];
const d = s => detailsPage().querySelector(s);
const details = () => ({header: d('.nd-header').textContent,
  menu: [...detailsPage().querySelectorAll('.nd-entry')].map(e => e.textContent),
  active: (d('.nd-entry.active') || {}).textContent || null,
  lines: [...detailsPage().querySelectorAll('.nd-line .nd-line-text')].map(e => e.textContent)});
"""


class CompositionNotesTest(CompositionPackages, unittest.TestCase):
    def setUp(self):
        super().setUp()

        def change(packages):
            # the first exercise's name as a service could send it: markup that must not run
            packages[0]["courseLists"][0]["notes"]["2"]["1"]["title"] = HOSTILE

        self.listed = self.packages(change)

    def run_notes(self, name, body, screenshot):
        """Runs the body with the first package (course 51) on disk and the
        second (course 62) not downloaded."""
        with ApiService(courses=self.courses.name) as service, pupil_session(name, service.address) as s:
            self.install(s, self.listed[0])
            result, proc, out, err = s.run_client(NOTES + body, screenshot=screenshot, timeout=150, TZ=ZONE)
            self.assertEqual(proc.returncode, 0, err[-4000:])
            return result, err

    def test_list_search_open_and_bulk_removal(self):
        body = """
const out = {};
const lines = await keep(51, 1, 10, [1, 2]);
await keep(51, 2, 10, [1]);
await keep(51, 2, 30, [2]);
await keep(51, 1, 30, [4]);
await keep(62, 1, 10, [3]);
out.service = await kept();
await toNotes(5);
out.head = [notesPage().querySelector('h2').textContent, part('.note-search').placeholder,
            [...notesPage().querySelectorAll('.note-tab')].map(t => t.textContent), part('.note-batch').textContent];
out.all = entries();
out.pwned = w.__pwned === undefined && window.__pwned === undefined;
// a search within a kind, and cleared again
tab(2);
await until(() => entries().length === 2);
out.exercises = entries().map(e => e.type);
searchFor('校园');
await until(() => entries().length === 1);
out.found = entries().map(e => e.course + e.text);
searchFor('写人');
await until(() => entries().length === 0);
out.none = [part('.note-empty').textContent, shown(part('.note-empty'))];
act('clear');
await until(() => entries().length === 2);
out.cleared = [entries().length, part('.note-search').value];
tab(0);
await until(() => entries().length === 5);
// a note of a course not on disk: said, and the list stays
out.notDownloaded = await flashOf(() => entry('结尾照应').click());
out.notDownloadedContent = flashContent();
out.stayed = [!!notesPage(), w.CTip.showing()];
// bulk removal with none checked: said, and removal mode ends
act('batch');
out.removing = [shown(part('.note-removing')), shown(part('.note-batch'))];
act('confirm');
out.ask = await confirmRemoval();
out.noneChecked = await until(() => flash() === '未选中笔记', 10000);
out.afterNone = [shown(part('.note-removing')), shown(part('.note-batch')), (await kept()).length];
// checking, all and none
act('batch');
entry('开头点题').click();
entry('秋天的校园').click();
out.checked = [part('.note-check-num').textContent, entries().filter(e => e.checked).length];
act('checkAll');
out.all5 = [part('.note-check-num').textContent, entries().filter(e => e.checked).length];
act('checkAll');
// an entry checked and then filtered away is not removed
entry('结尾照应').click();
tab(2);
await until(() => entries().length === 2);
entry('秋天的校园').click();
out.shownChecked = part('.note-check-num').textContent;
act('confirm');
await confirmRemoval();
out.removed = await until(() => flash() === '删除笔记成功' && entries().length === 1, 20000);
// a blackboard note goes with all its lines
tab(1);
await until(() => entries().length === 3);
act('batch');
entry('开头点题').click();
act('confirm');
await confirmRemoval();
out.removedLines = await until(() => entries().length === 2, 20000);
tab(0);
await until(() => entries().length === 3);
out.left = entries().map(e => e.text);
out.serviceLeft = (await kept()).map(n => [n.type, n.Title]);
out.lines = (await api('CompCollectionDetailed', {productId: 51, typeId: 1})).lists.map(l => String(l.targetId));
out.keptLines = [lines.collected['1'], lines.collected['2']].map(String);
return out;
"""
        r, err = self.run_notes("comp-notes-list", body, "composition-notes.png")
        self.assertEqual(r["head"], ["作文笔记", "请输入笔记名称...", ["全部类型", "视频板书", "课堂练习"], "批量删除"], err[-3000:])
        # newest first, the chapter's lines as one note
        self.assertEqual([e["type"] for e in r["all"]], [1, 1, 2, 2, 1])
        chapter = [e for e in r["all"] if "开头点题" in e["text"]]
        self.assertEqual(len(chapter), 1)
        self.assertEqual(chapter[0]["lesson"], "课程章节：第一课时 写人（共 2条） ")
        self.assertIn("视频板书", chapter[0]["text"])
        self.assertEqual(chapter[0]["course"], "《写人记事》")
        # created times: the service's seconds as local time with a space
        local = lambda seconds: datetime.datetime.fromtimestamp(int(seconds), ZoneInfo(ZONE)).strftime("%Y-%m-%d %H:%M:%S")
        self.assertEqual([e["created"] for e in r["all"]], [local(n["created"]) for n in r["service"]])
        # the hostile name shows its text only
        self.assertTrue(r["pwned"])
        hostile = [e for e in r["all"] if "我的老师" in e["text"]]
        self.assertEqual(len(hostile), 1)
        self.assertNotIn("onerror", hostile[0]["title"])
        self.assertNotIn("script", hostile[0]["title"])
        self.assertIn("课堂练习", hostile[0]["text"])
        self.assertEqual(r["exercises"], [2, 2])
        self.assertEqual(len(r["found"]), 1)
        self.assertIn("秋天的校园", r["found"][0])
        self.assertEqual(r["none"], ["没有搜到任何内容", True])
        self.assertEqual(r["cleared"], [2, ""])
        self.assertEqual([r["notDownloaded"], r["notDownloadedContent"]], ["课程未下载", "请到学习中心下载该课程"])
        self.assertEqual(r["stayed"], [True, None])
        self.assertEqual(r["removing"], [True, False])
        self.assertEqual([r["ask"]["title"], r["ask"]["tip"], r["ask"]["buttons"]],
                         ["操作提示", "你确定要移除已选中的笔记吗？", ["取消", "确认移除"]])
        self.assertTrue(r["noneChecked"])
        self.assertEqual(r["afterNone"], [False, True, 5])
        self.assertEqual(r["checked"], ["2", 2])
        self.assertEqual(r["all5"], ["5", 5])
        self.assertEqual(r["shownChecked"], "1")
        self.assertTrue(r["removed"] and r["removedLines"])
        self.assertFalse(any("开头点题" in t or "秋天的校园" in t for t in r["left"]), r["left"])
        self.assertEqual(sorted(t for _, t in r["serviceLeft"]), sorted([HOSTILE, "由远及近", "结尾照应"]))
        # both lines of the note went, the other chapter's stayed
        self.assertEqual(r["lines"], ["4"])

    def test_details_lines_and_exercise(self):
        body = """
const out = {};
await keep(51, 1, 10, [1, 2, 3]);
await keep(51, 1, 30, [4]);
await keep(51, 2, 10, [1]);
await toNotes(3);
const open = async text => { entry(text).click();
  if (!await until(() => detailsPage() && d('.nd-entry.active'), 20000)) throw new Error('no details'); };
// the details fill the application area down to its bottom, from the
// moment they show
const fills = () => {
  const app = w.APP.getBoundingClientRect(), pageBox = detailsPage().getBoundingClientRect();
  return [app.height > 400, Math.round(pageBox.top - app.top), Math.round(app.bottom - pageBox.bottom),
          Math.round(app.bottom - d('.nd-content').getBoundingClientRect().bottom) <= 40,
          Math.round(app.bottom - d('.nd-menu').getBoundingClientRect().bottom) <= 40];
};
// the chapter's lines: one of several removed keeps the note
await open('开头点题');
out.fillsAtOnce = fills();
out.first = details();
out.titles = [d('.nd-lines-view .nd-title').textContent, d('.nd-lines-view .nd-sub').textContent];
d('[data-action="removeMode"]').click();
const mark = text => [...detailsPage().querySelectorAll('.nd-line')].find(l => l.textContent.includes(text)).querySelector('.nd-line-remove');
mark('细节描写').click();
await until(() => details().lines.length === 2, 20000);
out.oneRemoved = [details(), (await api('CompCollectionDetailed', {productId: 51, typeId: 1, columnId: 10})).lists.length];
mark('开头点题').click();
await until(() => details().lines.length === 1, 20000);
// the last line removes the note: the other chapter's shows
mark('结尾照应').click();
out.noteGone = await until(() => flash() === '删除笔记成功' && details().menu.length === 1, 20000);
out.second = details();
out.serviceLines = (await kept()).filter(n => n.type === 1).map(n => [n.Title, n.count]);
// all of a note's lines at once, then back to the list with the exercise
d('[data-action="removeMode"]').click();
d('[data-action="removeAll"]').click();
out.askAll = await confirmRemoval();
out.backToList = await listed(1);
out.list = entries().map(e => e.type);
// the exercise with its hints
await open('我的老师');
out.exercise = [details().header, details().menu, d('.nd-exercise-view .nd-title').textContent,
                d('.nd-exercise-view .nd-sub').textContent, d('.nd-read-content').textContent, d('.nd-question').textContent];
out.pwned = w.__pwned === undefined;
const hint = () => d('.hint-count').textContent;
d('.hint-next').click();
out.hint1 = hint();
out.tooSoon = await flashOf(() => w.document.dispatchEvent(new w.KeyboardEvent('keyup', {keyCode: 49, bubbles: true})));
out.stillOne = hint();
d('.hint-all').click();
out.all = [hint(), d('.hint-all').textContent, d('.hint-answer').textContent];
out.fills = fills();
return out;
"""
        r, err = self.run_notes("comp-notes-details", body, "composition-note-details.png")
        self.assertEqual(r["first"]["header"], "视频板书：写人记事", err[-3000:])
        self.assertEqual(r["first"]["menu"], ["1.第一课时 写人", "2.第三课时 写景"])
        self.assertEqual(r["first"]["active"], "1.第一课时 写人")
        # the lines as the course database has them
        self.assertEqual(r["first"]["lines"], ["开头点题", "细节描写", "结尾照应"])
        self.assertEqual(r["titles"], ["第一课时 写人", "视频板书 《写人记事》"])
        self.assertEqual(r["oneRemoved"][0]["lines"], ["开头点题", "结尾照应"])
        self.assertEqual(r["oneRemoved"][1], 2)
        self.assertTrue(r["noteGone"])
        self.assertEqual(r["second"]["menu"], ["1.第三课时 写景"])
        self.assertEqual(r["second"]["lines"], ["由远及近"])
        self.assertEqual(r["serviceLines"], [["由远及近", 1]])
        self.assertEqual([r["askAll"]["title"], r["askAll"]["tip"], r["askAll"]["buttons"]],
                         ["操作提示", "你确定要将本视频板书全部移除吗？", ["取消", "确认移除"]])
        self.assertTrue(r["backToList"])
        self.assertEqual(r["list"], [2])
        self.assertEqual(r["exercise"], ["课堂练习：写人记事 第一课时 写人", ["1.我的老师"], "我的老师", "课堂练习 《写人记事》",
                                         re.sub("<[^>]+>", "", READING_TEXTS["我的老师"]), "这篇文章写了什么？"])
        self.assertTrue(r["pwned"])
        self.assertEqual([r["hint1"], r["tooSoon"], r["stillOne"]], ["1", "请再思考一下，才能提示", "1"])
        self.assertEqual(r["all"], ["5", "隐藏答案", "写了我的老师的特点和感受。"])
        self.assertEqual([r["fillsAtOnce"], r["fills"]], [[True, 0, 0, True, True]] * 2)


if __name__ == "__main__":
    unittest.main()
