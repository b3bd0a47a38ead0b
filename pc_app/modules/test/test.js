// The course test screen ("课程测试"): a downloaded course and a range are
// chosen, the test runs in the runner, its result goes to the learning
// records and shows in the study popup. The range preparation is shared
// with the test papers.
import { expose } from "../../runtime/modules.js";
import { FilePrefix } from "../../shell/containers.js";
import { include } from "../../runtime/include.js";
import { CONFIG, QMRDATA_APP } from "../../config/config.js";
import { Composition } from "../composition/index/model.js";
import { Doc } from "../../library/doc.js";
import { Testing } from "../components/test/test.js";
import { Framework } from "../../framework/framework.js";
import { CSetCourse } from "../components/setCourse/setCourse.js";
import { SQLite } from "../../library/sqlite.js";
import { Log } from "../../library/log.js";
import { CTip } from "../components/tip/tip.js";
import { Net } from "../../library/net.js";
import { CSetRange } from "../components/setRange/setRange.js";
import { Session } from "../../shell/session.js";
import { LearnRecords } from "../common/learnrecords.js";
import { CTestResultDetails } from "../components/testResultDetails/testResultDetails.js";
import { English } from "../english/index/model.js";
import { showScreenBackground } from "../../config/theme.js";

// still classic: they define the global course models read below

export const Test = function () {};
(function (T) {
  "use strict";
  let lastCourseId = null;
  let context = null; // {pack, course, db, lessons, missed, setType, container, back}

  const box = () => document.querySelector("#module-Test .test-box");
  const isEnglish = (course) => CONFIG.COURSE.english.learn_model.includes(Number(course.typeId));
  const subjectModel = (course) => (isEnglish(course) ? English : Composition);

  T.escape = Doc.escape;

  // The course list, the range chooser and the running test all wear the
  // pupil's theme.
  T.init = function () {
    const screen = document.getElementById("module-Test");
    if (screen) showScreenBackground(screen, Session.theme);
    T.chooseCourse();
  };
  T.destroy = function () {
    Testing.stop();
  };

  T.chooseCourse = function () {
    const container = box();
    if (!container) return;
    Framework.component(container, "setCourse");
    CSetCourse(0, (pack, course) => T.setRange(pack, course, 0, container, T.chooseCourse, T.run), lastCourseId);
  };

  // The course database of a downloaded course; null when it cannot be
  // opened. Folder names come from the service: each must be one plain name.
  T.openCourseDb = function (pack, course) {
    if (!CSetCourse.plainName(pack.identity) || !CSetCourse.plainName(course.identity)) return null;
    const settings = isEnglish(course) ? CONFIG.COURSE.english : CONFIG.COURSE.composition;
    return SQLite.open(QMRDATA_APP + pack.identity + "/" + course.identity + "/" + settings.DBName, settings.DBPwd);
  };

  // Missed words of the service's list: nine "_" parts, of which 3 to 8
  // are chapter, lesson, word, review count, last review and creation date.
  T.parseMissed = function (texts) {
    const missed = {};
    for (const text of texts || []) {
      const parts = String(text).split("_");
      if (parts.length !== 9) {
        Log.error("GetWordListResponse wrong key error");
        continue;
      }
      missed[parts[3] + "_" + parts[4] + "_" + parts[5]] = {
        chapterId: parts[3], lessonId: parts[4], wordId: parts[5], reviewNum: parts[6], lastReviewDate: parts[7], createdDate: parts[8],
      };
    }
    return missed;
  };

  // Opens the course, asks for its missed words, then shows the range
  // chooser; `back` is where closing it leads, `done(test, choice)` what a
  // built test goes to.
  T.setRange = function (pack, course, setType, container, back, done) {
    lastCourseId = course.id;
    const db = T.openCourseDb(pack, course);
    const lessons = db ? subjectModel(course).getCourseLesson(course, db) : null;
    if (!db || !lessons) {
      CTip.showFlash({ title: "课程包错误" });
      return;
    }
    let missed = null;
    Net.GRPC({
      method: "/appApi.Engine/GetWordList", requestName: "appApi.GetWordListRequest", responseName: "appApi.GetWordListResponse",
      request: { project_id: pack.subjectId, pack_id: pack.id, course_id: course.id, category: 2 },
      success(reply) { missed = T.parseMissed(reply && reply.wrong); },
      complete() {
        context = { pack, course, db, lessons, missed, setType, container, back };
        Framework.component(container, "setRange");
        CSetRange({
          package: pack, course, database: db, lessons, missed, testType: 8, setType, hideHeader: true,
          close: back, done: (test, choice) => done(test, choice, context),
        });
      },
    });
  };

  T.run = function (test, choice, ctx) {
    const c = ctx || context;
    Framework.component(c.container, "test");
    const user = (Session.user && Session.user.basic) || {};
    Testing.init({
      title: c.course.title, courseType: Number(c.course.typeId), testType: test.testType, testRange: test.range,
      questions: test.questions, subjectId: c.pack.subjectId, packId: c.pack.id, courseId: c.course.id, db: c.db, stage: user.stage,
    }, (record) => T.finished(record, choice, c), () => c.back());
    Testing.start();
  };

  // The result goes out as the exam of a learning record, then shows.
  T.finished = function (record, choice, c) {
    LearnRecords.send({ exam: [record] });
    T.showResult(record, choice, c);
  };

  T.showResult = function (record, choice, c) {
    CTip.showTip("study", Object.assign(CTip.scorePictures(record.scoreType), {
      result: "<p class='score " + record.scoreType + "'>" + record.score + "分</p><p class='scoreTip'>本次测试成绩</p>"
        + "<div class='testResult'><span>正确</span><span>错误</span><span>" + record.correct_num + "</span><span>" + record.error_num + "</span></div>",
      tip: "<p>恭喜你，完成了课程测试！</p>",
      // the course title is the service's text: escaped, never markup
      tipOther: "<p class='courseTitle'>《" + T.escape(c.course.title) + "》</p>",
      buttons: [
        { text: "再测一次", func: () => {
          CTip.hiddenTip();
          const again = CSetRange.again({ course: c.course, database: c.db, missed: c.missed, testType: 8 }, choice);
          if (again && again.questions && again.questions.length) T.run(again, choice, c);
          else CTip.showFlash({ title: "课程包错误" });
        } },
        { text: "完成", func: () => { CTip.hiddenTip(); c.back(); } },
        { text: "查看测试详情", func: () => { CTip.hiddenTip(); T.showDetails(record, c); } },
      ],
    }));
  };

  T.showDetails = function (record, c) {
    Framework.component(c.container, "testResultDetails");
    CTestResultDetails(CTestResultDetails.prepare(record), { close: () => c.back() });
  };
})(Test);

expose({ Test });

// The framework starts the screen once its markup is shown and stops it at
// logout, exit or its way back.
export function show() {
  Test();
  Test.init();
}
export function destroy() {
  Test.destroy();
}
