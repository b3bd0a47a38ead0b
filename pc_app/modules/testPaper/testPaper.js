// The test paper screen ("生成试卷"): an English course and a range are
// chosen as for a course test; the questions become a paper and its
// answer sheet on the desktop.
import { expose } from "../../runtime/modules.js";
import { Test } from "../test/test.js";
import { Framework } from "../../framework/framework.js";
import { CSetCourse } from "../components/setCourse/setCourse.js";
import { QMRDATA_CACHE } from "../../config/config.js";
import { Doc } from "../../library/doc.js";
import { CTip } from "../components/tip/tip.js";
import { Algorithm } from "../../library/algorithm.js";

export const TestPaper = function () {};
(function (P) {
  "use strict";
  const TEMPLATES = "data/static/template/testPaper/";
  let lastCourseId = null;

  const box = () => document.querySelector("#module-TestPaper .paper-box");

  P.init = function () {
    P.chooseCourse();
  };
  P.destroy = function () {};

  P.chooseCourse = function () {
    const container = box();
    if (!container) return;
    Framework.component(container, "setCourse");
    CSetCourse(1, (pack, course) => {
      lastCourseId = course.id;
      Test.setRange(pack, course, 1, container, P.chooseCourse, (test, choice, c) => P.genExam(test, c.course));
    }, lastCourseId);
  };

  // The paper: each question's options in a new random order, the letter
  // of its answer kept for the answer sheet. Texts are escaped: the
  // documents are markup.
  P.genExam = function (test, course) {
    const record = [], answer = [];
    for (const q of test.questions) {
      const sequence = Algorithm.shuffle([
        { text: q.correct, isCorrect: true }, { text: q.error1, isCorrect: false },
        { text: q.error2, isCorrect: false }, { text: q.error3, isCorrect: false },
      ]).map((o) => ({ text: Test.escape(o.text), isCorrect: o.isCorrect }));
      record.push({ question: { question_word: Test.escape(q.word), question_describe: Test.escape(q.describe), sequence } });
      answer.push(String.fromCharCode(65 + sequence.findIndex((o) => o.isCorrect)));
    }
    const model = {
      export_logo: QMRDATA_CACHE + "export_logo.png", title: Test.escape(course.title), chapter: Test.escape(test.range),
      total_num: record.length, record, answer,
    };
    const paper = Doc.toDesktop(TEMPLATES + "test.doc", model, String(course.title) + "试卷");
    CTip.showFlash({ title: paper ? "已生成试卷至 " + paper : "生成试卷失败" });
    if (paper) Doc.toDesktop(TEMPLATES + "answer.doc", model, String(course.title) + "答案");
    return paper;
  };
})(TestPaper);

expose({ TestPaper });

// The framework starts the screen once its markup is shown and stops it at
// logout, exit or its way back.
export function show() {
  TestPaper();
  TestPaper.init();
}
export function destroy() {
  TestPaper.destroy();
}
