"""The dictionary page in the real client under Xvfb, driven as a pupil
would: the start-up downloads a dictionary made by
tools/dictionary/make_dictionary.py from the local content service, the
pupil logs in, opens "词典" from the footer, types, picks guesses, rests the
pointer on words and manages the history. Screenshots stay in the build's
test-artifacts folder."""

import json
import os
import unittest

from dictionary_fixture import BOUNDS, DICT_FILE, EDGES, LOGGED_IN, LONGEST, PAST_THE_BOUND, Services
from test_page_data import rows

# `typeIn(text)` types into the dictionary's box and answers the guess list
# as [word, highlighted text, searched] rows; `pick(word)` clicks a guess.
DICT_OPEN = """
footer('词典');
if (!await until(() => w.Framework.currentModule === 'Dict' && pageStarted(w, 'Dict') && w.Dict.dictionary, 10000)) throw new Error('no dictionary page');
const root = w.document.getElementById('module-Dict');
const input = root.querySelector('.dict-input');
const typeIn = text => {
  input.focus(); input.value = text; input.dispatchEvent(new w.Event('input', {bubbles: true}));
  const list = root.querySelector('.dict-guess');
  return list.classList.contains('hide') ? [] : [...list.querySelectorAll('.dict-guess-item')].map(li =>
    [li.querySelector('.dict-guess-word').textContent, (li.querySelector('output.tag') || {}).textContent || null,
     li.classList.contains('searched')]);
};
const pick = word => [...root.querySelectorAll('.dict-guess-item')].find(li => li.querySelector('.dict-guess-word').textContent === word).click();
const history = () => [...root.querySelectorAll('.dict-history-item b')].map(b => b.textContent);
const result = () => root.querySelector('.dict-result');
const visible = e => !!e && !e.classList.contains('hide');
"""
DICT_PAGE = LOGGED_IN + """
if (!await until(() => downloaded(%s), 30000)) throw new Error('the dictionary was not downloaded');
""" % json.dumps(DICT_FILE) + DICT_OPEN


class DictionaryTest(unittest.TestCase):
    def run_page(self, services, name, body, screenshot=None, page=DICT_PAGE):
        with services.session(name) as s:
            result, proc, out, err = s.run_client(page + body, screenshot=screenshot, timeout=120)
            self.assertEqual(proc.returncode, 0, err)
            self.assertIsNotNone(result, err)
            with open(os.path.join(s.workdir, "data", "system", "user.key")) as f:
                key = f.read().strip()
            stored = rows(os.path.join(s.workdir, "data", "user_data", "pupil01", "user.db"), key,
                          "SELECT text FROM basic WHERE id = 1;")
        return result, err, json.loads(stored[0][0])

    def test_guesses_wildcards_and_entries(self):
        body = """
const out = {};
// prefixes: only words that begin with them, highlighted at their start,
// at most 10 of the many there are; per cent signs, underscores and quotes
// are letters like any other
out.guesses = {};
for (const k of %s) out.guesses[k] = typeIn(k);
out.manyPrefix = [typeIn('c').length, w.Dict.dictionary.guess('c', 50, 0).length];
// an English entry: explanation, phrases after their heading line, the
// example's markup kept and its words made hover words from text only
typeIn('apple'); pick('apple');
const r = result();
out.english = {
  word: r.querySelector('.dict-word').textContent, input: input.value, guessOpen: visible(root.querySelector('.dict-guess')),
  explain: r.querySelector('.dict-explain').textContent,
  phrases: [...r.querySelectorAll('.dict-phrases li')].map(li => li.textContent.replace(/\\u00a0/g, '~')),
  exampleWords: [...r.querySelectorAll('.dict-example slippery')].map(s => s.textContent),
  boldWord: (r.querySelector('.dict-example b slippery') || {}).textContent || null,
  exampleText: r.querySelector('.dict-example').textContent.replace(/\\u00a0/g, '~'),
  lineBreaks: r.querySelectorAll('.dict-example br').length,
  phraseWords: r.querySelectorAll('.dict-phrases slippery').length,
};
// resting the pointer on a hover word opens its entry after 300 ms;
// leaving closes it
const hover = root.querySelector('.dict-hover');
const pear = [...r.querySelectorAll('.dict-example slippery')].find(s => s.textContent === 'pear');
pear.dispatchEvent(new w.MouseEvent('mouseover', {bubbles: true}));
const soon = visible(hover);
await until(() => visible(hover), 5000);
out.hover = [soon, visible(hover), hover.textContent];
pear.dispatchEvent(new w.MouseEvent('mouseout', {bubbles: true}));
out.hoverClosed = !visible(hover);
// a made-up word has no entry: no popup
const a = [...r.querySelectorAll('.dict-example slippery')].find(s => s.textContent === 'I');
a.dispatchEvent(new w.MouseEvent('mouseover', {bubbles: true}));
await new Promise(res => setTimeout(res, 800));
out.noEntryHover = visible(hover);
// a Chinese headword lists the entries of its English words
typeIn('开始'); pick('开始');
out.chinese = [...result().querySelectorAll('.dict-english-item .dict-en')].map(e => e.textContent);
// picking one of them shows its English entry
result().querySelector('.dict-english-item').click();
out.fromChinese = result().querySelector('.dict-word').textContent;
typeIn("o'clock"); pick("o'clock");
out.apostrophe = result().querySelector('.dict-word').textContent;
typeIn('100%%'); pick('100%%');
out.percent = result().querySelector('.dict-word').textContent;
out.history = history();
// the screenshot: an entry with a hover word's pop-up
typeIn('apple'); pick('apple');
[...result().querySelectorAll('.dict-example slippery')].find(s => s.textContent === 'pear').click();
await until(() => visible(hover), 5000);
out.history = out.history.concat(history()[0]);
return out;
""" % json.dumps(["app", "APP", "pine", "100%", "1%", "%", "a_b", "a_", "_", "o'clock", "o'", "' OR 1=1 --", "zzz"])
        with Services() as services:
            r, err, user = self.run_page(services, "dict-guess", body, screenshot="dictionary-page.png")
        g = r["guesses"]
        apps = [["applaud", "app", False], ["apple", "app", False], ["application", "app", False], ["apply", "app", False]]
        self.assertEqual(g["app"], apps, err)
        self.assertEqual(g["APP"], apps)
        self.assertEqual(g["pine"], [["pineapple", "pine", False]])
        self.assertEqual(g["100%"], [["100%", "100%", False]])
        for keyword in ("1%", "%", "_", "' OR 1=1 --", "zzz"):
            self.assertEqual(g[keyword], [], keyword)
        self.assertEqual(g["a_b"], [["a_b", "a_b", False]])
        self.assertEqual(g["a_"], [["a_b", "a_", False]])
        self.assertEqual(g["o'clock"], [["o'clock", "o'clock", False]])
        self.assertEqual(g["o'"], [["o'clock", "o'", False]])
        self.assertEqual(r["manyPrefix"][0], 10)
        self.assertGreater(r["manyPrefix"][1], 10)
        e = r["english"]
        self.assertEqual([e["word"], e["input"], e["guessOpen"]], ["apple", "apple", False])
        self.assertEqual(e["explain"], "n. 苹果；苹果树")
        self.assertEqual(e["phrases"], ["an apple a day 一天一个苹果", "apple pie 苹果派"])
        self.assertEqual(e["exampleWords"], ["I", "eat", "an", "apple", "a", "pear"])
        self.assertEqual(e["boldWord"], "apple")
        self.assertEqual(e["exampleText"], "I eat an apple & a pear.我吃一个苹果和一个梨。")
        self.assertEqual(e["lineBreaks"], 1)
        self.assertEqual(e["phraseWords"], 6)
        self.assertEqual(r["hover"], [False, True, "pear/peə/n. 梨"])
        self.assertTrue(r["hoverClosed"])
        self.assertFalse(r["noEntryHover"])
        self.assertEqual(r["chinese"], ["begin", "start"])
        self.assertEqual(r["fromChinese"], "begin")
        self.assertEqual(r["apostrophe"], "o'clock")
        self.assertEqual(r["percent"], "100%")
        # newest first; then the top one after "apple" was looked up again
        self.assertEqual(r["history"], ["100%", "o'clock", "begin", "开始", "apple", "apple"])
        # "apple" was looked up twice and is there once, on top
        stored = user["dict"]["searchHistory"]["0"]
        self.assertEqual([h["word"] for h in stored], ["apple", "100%", "o'clock", "begin", "开始"])
        self.assertEqual(set(stored[0]), {"id", "word", "form", "basic_explaination", "dict_index", "search_date"})
        self.assertEqual([h["form"] for h in stored], [1, 1, 1, 1, 2])
        self.assertNotIn(services.dict_password, err)

    def test_a_query_that_finds_nothing_and_words_kept_whole(self):
        body = """
const out = {};
const enter = () => input.dispatchEvent(new w.KeyboardEvent('keydown', {key: 'Enter', bubbles: true}));
const shown = () => ({word: (result().querySelector('.dict-word') || {}).textContent || null,
                      nothing: (result().querySelector('.dict-nothing') || {}).textContent || null});
// a found word, then queries that find nothing, by Enter and by the button
out.queries = [];
for (const [text, press] of %s) {
  typeIn('apple'); enter();
  const before = shown();
  typeIn(text);
  if (press === 'button') root.querySelector('.dict-search').click(); else enter();
  out.queries.push([text, before, shown(), visible(root.querySelector('.dict-guess'))]);
}
out.history = history();
// words with an apostrophe or an underscore stay whole in examples and phrases
const words = sel => [...result().querySelectorAll(sel + ' slippery')].map(s => s.textContent);
typeIn("o'clock"); enter();
out.clock = {example: words('.dict-example'), phrase: words('.dict-phrases'),
             text: result().querySelector('.dict-example').textContent.replace(/\\u00a0/g, '~')};
// a hover on the whole word finds its entry
const hover = root.querySelector('.dict-hover');
[...result().querySelectorAll('.dict-example slippery')].find(s => s.textContent === "o'clock")
  .dispatchEvent(new w.MouseEvent('mouseover', {bubbles: true}));
await until(() => visible(hover), 5000);
out.hover = hover.textContent;
typeIn('a_b'); enter();
out.underscore = {example: words('.dict-example'), text: result().querySelector('.dict-example').textContent.replace(/\\u00a0/g, '~')};
// the page after a query that found nothing
typeIn("don't"); enter();
return out;
""" % json.dumps([["don't", "enter"], ["%", "enter"], ["zz" * 60, "button"], ["don't", "button"]])
        with Services() as services:
            r, err, user = self.run_page(services, "dict-nothing", body, screenshot="dictionary-nothing-found.png")
        for text, before, after, guess_open in r["queries"]:
            self.assertEqual(before, {"word": "apple", "nothing": None}, err)
            self.assertEqual(after, {"word": None, "nothing": "暂未搜索到内容"}, text)
            self.assertFalse(guess_open, text)
        # nothing found is not a look-up to remember
        self.assertEqual(r["history"], ["apple"])
        self.assertEqual(r["clock"]["example"], ["It", "is", "six", "o'clock"])
        self.assertEqual(r["clock"]["phrase"], ["six", "o'clock"])
        self.assertEqual(r["clock"]["text"], "It is six o'clock.现在六点钟。")
        self.assertIn("o'clock", r["hover"])
        self.assertEqual(r["underscore"]["example"], ["An", "a_b", "word"])
        self.assertEqual(r["underscore"]["text"], "An a_b word.带下划线的词。")

    def test_a_hover_pop_up_goes_with_its_word(self):
        # The pop-up of a hover word is open when the entry holding the word
        # is replaced, each way the pupil replaces it; it closes with its
        # word, and a word of the new entry opens it again.
        body = """
const out = {};
const enter = () => input.dispatchEvent(new w.KeyboardEvent('keydown', {key: 'Enter', bubbles: true}));
const hover = root.querySelector('.dict-hover');
const rest = async word => {
  const target = [...result().querySelectorAll('slippery')].find(s => s.textContent === word);
  target.dispatchEvent(new w.MouseEvent('mouseover', {bubbles: true}));
  return await until(() => visible(hover) && hover.textContent.startsWith(word), 5000);
};
typeIn('pear'); enter();
const ways = {
  'a new look-up': () => { typeIn('apple'); enter(); },
  'nothing found': () => { typeIn('zzz'); enter(); },
  'a guess picked': () => { typeIn('book'); pick('book'); },
  'a history entry': () => [...root.querySelectorAll('.dict-history-item')].find(li => li.querySelector('b').textContent === 'pear').click(),
};
for (const [way, replace] of Object.entries(ways)) {
  typeIn("o'clock"); enter();
  const opened = await rest("o'clock");
  replace();
  out[way] = [opened, await until(() => !visible(hover), 5000)];
}
// a word of the entry now shown opens it again
typeIn('apple'); enter();
out.again = await rest('pear');
return out;
"""
        with Services() as services:
            r, err, _ = self.run_page(services, "dict-hover-gone", body)
        for way in ("a new look-up", "nothing found", "a guess picked", "a history entry"):
            self.assertEqual(r[way], [True, True], (way, err[-3000:]))
        self.assertTrue(r["again"])

    def test_history_keeps_the_latest_30(self):
        body = """
const out = {};
const look = word => { typeIn(word); pick(word); };
look('apple');
const firstDate = w.Session.user.dict.searchHistory[0][0].search_date;
// a second look-up of the same word a while later: one entry, on top, newer
for (const word of ['pear', 'book']) look(word);
await new Promise(res => setTimeout(res, 1100));
look('apple');
out.again = [history(), w.Session.user.dict.searchHistory[0][0].search_date > firstDate];
// guesses of searched words come first, marked
out.marked = typeIn('a').slice(0, 2);
// 31 distinct look-ups: the oldest goes
const words = w.Dict.dictionary.guess('c', 40, 0).map(e => e.word).slice(0, 31);
for (const word of words) look(word);
out.full = history();
out.words = words;
// one entry removed by its button
root.querySelectorAll('.dict-history-remove')[1].click();
out.afterRemove = history();
// clearing asks first; cancel keeps, confirm empties
root.querySelector('.dict-history-clear').click();
const tip = w.document.querySelector('#tip-normal');
out.ask = [tip.querySelector('h3').textContent, tip.querySelector('.tip-text').textContent,
           tip.querySelector('.tip-details').textContent, [...tip.querySelectorAll('.tip-buttons button')].map(b => b.textContent)];
[...tip.querySelectorAll('.tip-buttons button')].find(b => b.textContent === '取消').click();
out.kept = history().length;
root.querySelector('.dict-history-clear').click();
[...tip.querySelectorAll('.tip-buttons button')].find(b => b.textContent === '确认移除').click();
out.cleared = [history(), visible(root.querySelector('.dict-history')), w.CTip.showing()];
look('pear');
return out;
"""
        with Services() as services:
            r, err, user = self.run_page(services, "dict-history", body)
        self.assertEqual(r["again"], [["apple", "book", "pear"], True], err)
        self.assertEqual(r["marked"], [["apple", "a", True], ["a_b", "a", False]])
        self.assertEqual(len(r["words"]), 31)
        self.assertEqual(r["full"], list(reversed(r["words"]))[:30])
        self.assertEqual(r["afterRemove"], [r["full"][0]] + r["full"][2:])
        self.assertEqual(r["ask"], ["操作提示", "你确定要把历史纪录全部移除吗？", "移除的数据将不可恢复", ["取消", "确认移除"]])
        self.assertEqual(r["kept"], 29)
        self.assertEqual(r["cleared"], [[], False, None])
        self.assertEqual([h["word"] for h in user["dict"]["searchHistory"]["0"]], ["pear"])

    def test_a_long_headword_keeps_the_page_in_the_window(self):
        # The longest headword looked up, shown, kept in the history and
        # typed again: the history panel and the entry stay inside the
        # window, nothing sticks out of the page or gives it a horizontal
        # scrollbar, and the history keeps the word on one line.
        body = """
const out = {};
const fits = label => {
  const doc = w.document, history = root.querySelector('.dict-history'), entry = result();
  // every element from the page up whose content is wider than its box
  const wide = [];
  for (let e = root; e; e = e.parentElement)
    if (e.scrollWidth > e.clientWidth) wide.push([e.id || e.className || e.tagName, e.scrollWidth, e.clientWidth]);
  const right = e => Math.round(e.getBoundingClientRect().right);
  const lines = [...root.querySelectorAll('.dict-history-item b')].map(b => Math.round(b.getBoundingClientRect().height));
  out[label] = {wide, window: w.innerWidth, page: right(root), history: right(history), entry: right(entry),
                scrolls: doc.scrollingElement.scrollWidth > doc.scrollingElement.clientWidth,
                historyWide: history.scrollWidth > history.clientWidth, entryWide: entry.scrollWidth > entry.clientWidth,
                lines};
};
typeIn(%s); pick(%s);
fits('shown');
typeIn('apple'); pick('apple');
fits('inHistory');
out.history = history();
typeIn(%s);
fits('typed');
return out;
""" % ((json.dumps(LONGEST),) * 3)
        with Services(extra=BOUNDS) as services:
            r, err, user = self.run_page(services, "dict-long", body, screenshot="dictionary-long-word.png")
        self.assertEqual(r["history"], ["apple", LONGEST], err)
        for label in ("shown", "inHistory", "typed"):
            m = r[label]
            self.assertEqual(m["wide"], [], label)
            self.assertFalse(m["scrolls"], label)
            self.assertFalse(m["historyWide"], label)
            self.assertFalse(m["entryWide"], label)
            for edge in ("page", "history", "entry"):
                self.assertLessEqual(m[edge], m["window"], (label, edge))
            # a long entry takes one line, as a short one does
            self.assertEqual(len(set(m["lines"])), 1, (label, m["lines"]))

    def test_search_component_beside_a_lesson(self):
        body = """
if (!await until(() => downloaded(%s), 30000)) throw new Error('the dictionary was not downloaded');
const lessonBox = w.document.createElement('input');
const holder = w.document.createElement('div');
w.APP.replaceChildren(lessonBox, holder);
w.Framework.component(holder, 'search', {searchBox: lessonBox});
const c = w.document.getElementById('component-search');
const input = c.querySelector('.dict-input');
const typeIn = text => { input.value = text; input.dispatchEvent(new w.Event('input', {bubbles: true}));
  return [...c.querySelectorAll('.dict-guess-item')].map(li => li.textContent); };
const pick = word => [...c.querySelectorAll('.dict-guess-item')].find(li => li.querySelector('.dict-guess-word').textContent === word).click();
const out = {};
out.nothing = typeIn('qqq');
typeIn('apple'); pick('apple');
out.entry = [c.querySelector('.dict-word').textContent, lessonBox.value,
             [...c.querySelectorAll('.dict-phrases li')].map(li => li.textContent.replace(/\\u00a0/g, ''))];
// its history has no limit and is not stored with the account
const words = w.CSearch.dictionary().guess('c', 40, 0).map(e => e.word).slice(0, 34);
for (const word of words) { typeIn(word); pick(word); }
typeIn('apple'); pick('apple');
out.history = [...c.querySelectorAll('.search-history li')].map(li => li.textContent);
out.words = words;
out.stored = w.Session.user.dict.searchHistory;
return out;
""" % json.dumps(DICT_FILE)
        with Services() as services:
            r, err, user = self.run_page(services, "dict-search", body, screenshot="search-component.png", page=LOGGED_IN)
        self.assertEqual(r["nothing"], ["暂未搜索到内容"], err)
        # every phrase line, the heading too
        self.assertEqual(r["entry"], ["apple", "apple", ["词组短语", "an apple a day 一天一个苹果", "apple pie 苹果派"]])
        self.assertEqual(r["history"], ["apple"] + list(reversed(r["words"])))
        self.assertEqual(len(r["history"]), 35)
        self.assertEqual(r["stored"], {})
        self.assertEqual(user["dict"]["searchHistory"], {})


    def test_a_damaged_dictionary_is_fetched_again(self):
        # The downloaded dictionary is cut in half before the pupil opens
        # the page: the page says it is not available, the pupil is told
        # (once) and the dictionary is fetched again; back on the page after
        # it arrived, the pupil finds words.
        body = """
const name = %s;
if (!await until(() => downloaded(name), 30000)) throw new Error('the dictionary was not downloaded');
const path = w.QMRDATA_SYS + name;
const whole = w.view.fileRead(path);
w.File.write(path, whole.subarray(0, whole.length / 2));
const flashes = [];
let flashShown = null;
new w.MutationObserver(() => { const t = flash(); if (t !== null && t !== flashShown) flashes.push(t); flashShown = t; })
  .observe(w.document.querySelector('#tip-flash'), {attributes: true, childList: true, subtree: true, characterData: true});
footer('词典');
const out = {};
out.unavailable = await until(() => w.Framework.currentModule === 'Dict' &&
  !w.document.querySelector('#module-Dict .dict-unavailable').classList.contains('hide'), 10000);
out.told = await until(() => flashes.length > 0, 10000);
out.fetched = await until(() => downloaded(name) && (w.view.fileRead(path) || []).length === whole.length, 30000);
footer('学习中心');
await until(() => w.Framework.currentModule !== 'Dict', 10000);
""" % json.dumps(DICT_FILE) + DICT_OPEN + """
out.after = typeIn('app').map(row => row[0]);
out.flashes = flashes;
return out;
"""
        with Services() as services:
            r, err, user = self.run_page(services, "dict-damaged", body, page=LOGGED_IN)
        self.assertTrue(r["unavailable"], err)
        self.assertTrue(r["told"], err)
        self.assertTrue(r["fetched"], err)
        self.assertIn("apple", r["after"], err)
        self.assertEqual(r["flashes"], ["词典文件已损坏，正在重新下载"])
        self.assertIn("quillmar_dict.db is damaged, fetching it again", err)

    def test_texts_sqlite_refuses_leave_the_dictionary_alone(self):
        # Texts SQLite would refuse to look up (50,000 pasted characters, a
        # Chinese headword listing 1,200 words) find nothing and leave the
        # dictionary and its version file alone; a headword of exactly the
        # longest length looked up (100 characters) is found, the headword
        # one character longer typed whole finds nothing, though it is in
        # the dictionary; the next look-up answers. A table gone from the
        # file afterwards is still damage: told once, fetched again.
        longest = LONGEST
        # a pasted text whose start ("100") is the start of a headword
        cases = [["50,000 characters pasted", "100% sure " * 5000], ["50,000 per cent signs", "%" * 50000],
                 ["50,000 Chinese characters", "词" * 50000], ["at the bound", longest],
                 ["one past the bound", PAST_THE_BOUND]]
        body = """
const name = %s;
const versionFile = w.QMRDATA_SYS + name.split('.')[0] + '.version';
const version = w.File.read(versionFile);
const flashes = [];
let flashShown = null;
new w.MutationObserver(() => { const t = flash(); if (t !== null && t !== flashShown) flashes.push(t); flashShown = t; })
  .observe(w.document.querySelector('#tip-flash'), {attributes: true, childList: true, subtree: true, characterData: true});
const enter = () => input.dispatchEvent(new w.KeyboardEvent('keydown', {key: 'Enter', bubbles: true}));
const shown = () => ({word: (result().querySelector('.dict-word') || {}).textContent || null,
                      nothing: (result().querySelector('.dict-nothing') || {}).textContent || null});
const out = {cases: []};
for (const [label, text] of %s) {
  const guessed = typeIn(text).map(row => row[0]);
  enter();
  out.cases.push([label, guessed, shown(), w.File.read(versionFile) === version, !!w.Dict.dictionary.dbs[0]]);
}
// a Chinese headword whose English words are too many for one query
if (typeIn('词表').length) pick('词表');
out.chinese = [shown().word, result().querySelectorAll('.dict-english-item').length];
out.kept = [w.File.read(versionFile) === version, flashes.slice()];
out.next = typeIn('app').map(row => row[0]);
// the dictionary's table gone: damage, told once and fetched again
const db = w.Dict.dictionary.db();
out.dropped = !!db && Array.isArray(db.exec('DROP TABLE dict'));
out.damaged = [typeIn('app'), w.File.isExists(versionFile)];
out.fetched = await until(() => w.File.isExists(versionFile) && !w.Init.fetchingDict(name), 30000);
out.after = typeIn('app').map(row => row[0]);
out.flashes = flashes;
return out;
""" % (json.dumps(DICT_FILE), json.dumps(cases))
        with Services(extra=EDGES + BOUNDS) as services:
            r, err, user = self.run_page(services, "dict-refused", body, screenshot="dictionary-after-refused-texts.png")
        expected = {"at the bound": ([longest, PAST_THE_BOUND], {"word": longest, "nothing": None})}
        for label, guessed, shown, version_kept, still_open in r["cases"]:
            want_guess, want_shown = expected.get(label, ([], {"word": None, "nothing": "暂未搜索到内容"}))
            self.assertEqual(guessed, want_guess, label)
            self.assertEqual(shown, want_shown, label)
            self.assertTrue(version_kept, label)
            self.assertTrue(still_open, label)
        self.assertEqual(r["chinese"], ["词表", 0], err)
        self.assertEqual(r["kept"], [True, []])
        self.assertIn("apple", r["next"])
        self.assertTrue(r["dropped"])
        self.assertEqual(r["damaged"], [[], False])
        self.assertTrue(r["fetched"], err)
        self.assertIn("apple", r["after"], err)
        self.assertEqual(r["flashes"], ["词典文件已损坏，正在重新下载"])
        self.assertEqual(err.count("is damaged, fetching it again"), 1, err)

if __name__ == "__main__":
    unittest.main()
