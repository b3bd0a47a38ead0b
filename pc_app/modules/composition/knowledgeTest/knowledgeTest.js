// The knowledge test (`Composition.KnowledgeTest`), a lesson page of the
// composition course page: starts the lesson's test in the test runner in
// the learning container's test box, queues its result, shows the last
// score and its details.
import { Composition } from "../index/model.js";
import { Session } from "../../../shell/session.js";
import { Net } from "../../../library/net.js";
import { CTip } from "../../components/tip/tip.js";
import { Log } from "../../../library/log.js";
import { Learn } from "../../learn/learn.js";
import { Framework } from "../../../framework/framework.js";
import { Testing } from "../../components/test/test.js";
import { Utils } from "../../../library/utils.js";
import { CTestResultDetails } from "../../components/testResultDetails/testResultDetails.js";
import { Integer } from "../../../runtime/integer.js";

Composition.KnowledgeTest = (function () {
  const TIP_IMG = "this://db/data/static/components/tip/img/";
  const LEARN_EXAM = "mqComsumerV1.LearnExam";

  const T = {};
  let v = null; // the page's state while it shows

  const Course = () => Composition.Course;
  const part = (selector) => (v && v.root ? v.root.querySelector(selector) : null);
  const themePicture = (name) => (Session.theme && Array.isArray(Session.theme[name]) ? Session.theme[name][0] : TIP_IMG + name + ".png");
  const tested = () => Number(v.lesson.lastScore) !== -1;

  // ---- the views ----

  function render() {
    if (!v || !v.root) return;
    const l = v.lesson;
    part(".kt-title").textContent = l.lesson_title || l.title || "";
    part(".kt-count").textContent = "共" + (l.questions || []).length + "题";
    part(".kt-start").classList.toggle("hide", tested());
    part(".kt-result").classList.toggle("hide", !tested());
    part(".kt-score").textContent = tested() ? Math.trunc(Number(l.lastScore)) + "分" : "";
    part(".kt-time").textContent = "测试时间：" + (l.lastExam && l.lastExam.created ? l.lastExam.created : "");
    part(".kt-details").classList.toggle("hide", !l.lastExam || !Array.isArray(l.lastExam.record));
  }

  // ---- the last exam ----

  function call(name, request, success, error) {
    Net.GRPC({ method: "/appApi.Engine/" + name, requestName: "appApi." + name + "Request", responseName: "appApi." + name + "Response",
               request, success, error: error || (() => {}) });
  }

  // The stored result in full: its id from the lesson's last test, then
  // the result itself, decoded from its bytes.
  function fetchLastExam() {
    const mine = v;
    const l = v.lesson;
    call("GetExamDetailByRelationID", Course().ref({ chapter_id: l.chapter_id, lesson_id: l.lesson_id }), (res) => {
      if (v !== mine) return;
      if (!res || !res.exists) {
        CTip.showFlash({ title: "查无测试记录" });
        return;
      }
      call("GetExamDetail", { exam_id: res.exam ? res.exam.exam_id : 0 }, (reply) => {
        if (v !== mine) return;
        try {
          l.lastExam = Net.GRPCHandle().msgToValue(reply.data, LEARN_EXAM);
          v.prepared = null;
        } catch (e) {
          Log.error("GetExamDetail error: %s", String(e && e.message ? e.message : e));
          return;
        }
        render();
      }, (message, status) => Log.error("GetExamDetail error: %d", Number(status) || 0));
    }, () => Log.error("GetExamDetailByRelationID failed for %d %d", l.chapter_id, l.lesson_id));
  }

  // ---- the test box ----

  function showContent(shown) {
    const content = Learn.contentBox();
    if (content) content.style.display = shown ? "" : "none";
    if (shown) Learn.showTestBox(false);
  }

  T.startTest = function () {
    if (!v) return;
    const l = v.lesson;
    const box = Learn.testBox();
    showContent(false);
    Learn.showTestBox(true);
    Framework.component(box, "test");
    const user = (Session.user && Session.user.basic) || {};
    const data = Course().courseData() || {};
    Testing.init({
      title: l.title, courseType: l.courseType, testType: l.testType, testRange: l.testRange, questions: l.questions,
      subjectId: l.subjectId, packId: l.packId, courseId: l.courseId, db: data.db, stage: user.stage,
    }, (record) => T.done(record), () => {
      showContent(true);
      Course().closeCourse();
    });
    Testing.start();
  };

  // The result goes out with the course's records; the page shows the new
  // score at once.
  T.done = function (record) {
    if (!v) return;
    const l = v.lesson;
    Course().syncLearnRecord({ exam: [record] });
    l.lastExam = record;
    l.lastScore = record.score;
    v.prepared = null;
    render();
    const score = Math.trunc(Number(record.score) || 0);
    CTip.showTip("study", {
      img: themePicture("normal_passed"), bg: TIP_IMG + "normal_passed_bg.png", close: false,
      result: "<p class='score " + Utils.calcScoreType(score) + "'> " + score + "分 </p><p class='scoreTip'>本次测试成绩</p>"
        + "<div class='testResult'><span>正确</span><span>错误</span><span>" + Number(record.correct_num) + "</span><span>"
        + Number(record.error_num) + "</span></div>",
      tip: "<p>恭喜你，完成了知识点测试！</p>",
      buttons: [
        { text: "再测一次", func: () => { CTip.hiddenTip(); T.startTest(); } },
        { text: "下一课时", func: () => { CTip.hiddenTip(); showContent(true); Course().nextLesson(); } },
      ],
    });
    Course().calculateLearnProgress();
  };

  // ---- the details ----

  // Made readable once: the test type's text, the time as minutes and
  // seconds, `ext` and each question parsed from JSON (never run), each
  // correct option's letter.
  function prepared() {
    if (v.prepared) return v.prepared;
    const exam = CTestResultDetails.prepare(v.lesson.lastExam);
    exam.chapter = CTestResultDetails.typeText(exam.type);
    const ms = Number(exam.duration);
    if (Number.isInteger(ms)) {
      const seconds = Integer.div(Math.max(0, ms), 1000);
      exam.durationText = Integer.div(Integer.mod(seconds, 3600), 60) + "分" + Integer.mod(seconds, 60) + "秒";
    }
    v.prepared = exam;
    return exam;
  }

  T.viewTestDetails = function () {
    if (!v || !v.lesson.lastExam) return;
    const box = Learn.testBox();
    showContent(false);
    Learn.showTestBox(true);
    Framework.component(box, "testResultDetails");
    CTestResultDetails(prepared(), { close: () => showContent(true) });
  };

  // ---- life ----

  T.init = function () {
    const shared = Session["COURSE_DATA"] || {};
    v = { root: document.getElementById("composition-knowledge-test"), lesson: shared.currentLesson, prepared: null, closed: false };
    if (!v.lesson) {
      Log.error("the knowledge test page has no lesson");
      return;
    }
    part(".kt-begin").addEventListener("click", () => T.startTest());
    part(".kt-again").addEventListener("click", () => T.startTest());
    part(".kt-details").addEventListener("click", () => T.viewTestDetails());
    Session["COMPOSITION_ACTIVE_LESSON"] = T;
    T.afterLoadHtml();
  };

  T.afterLoadHtml = function () {
    if (tested()) fetchLastExam();
    render();
  };

  // Leaving tells the service where the pupil was; the time spent here
  // goes out with the course's duration and schedule records, as for every
  // lesson left.
  T.close = function () {
    if (!v || v.closed) return;
    v.closed = true;
    const l = v.lesson;
    Course().syncLearnRecord();
    const first = (l.questions || [])[0];
    Course().call("SetLearnPoint", Course().ref({ chapter_id: l.chapter_id, lesson_id: l.lesson_id, entity_id: first ? first.word_id : 0 }),
                  null, () => Log.error("SetLearnPoint failed for %d %d", l.chapter_id, l.lesson_id));
    T.destroy();
  };

  T.destroy = function () {
    const content = Learn.contentBox ? Learn.contentBox() : null;
    if (content) content.style.display = "";
  };

  T.state = () => (v ? { lesson: v.lesson, prepared: v.prepared } : null);
  return T;
})();

export { Composition };
