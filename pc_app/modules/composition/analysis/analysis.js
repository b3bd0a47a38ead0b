// The composition analysis ("作文分析"): the pupil's Chinese figures for
// four periods and the Chinese courses in the service's order, each with
// its analysis component (pinyin and literacy courses take the English
// one). With no bound package only the empty view shows. It goes back
// through Session.backIndex.
import { Composition } from "../index/model.js";
import { Session } from "../../../shell/session.js";
import { Analysis } from "../../common/analysis.js";

Composition.Analysis = function () {
  Composition.Analysis.root = document.getElementById("module-CompositionAnalysis");
};

Composition.Analysis.SUBJECT = 1;

Composition.Analysis.node = function (entry) {
  return {
    coursePack: entry.coursePack, courseBasic: entry.courseBasic, title: entry.courseBasic.title || "",
    cover: entry.coursePack.cover || "", learnProgress: entry.s / 100, percent: Math.trunc(entry.s),
    totalTime: 0, totalTimeInc: 0, validTime: 0, reviewTime: 0, freeTime: 0,
    totalCourse: 0, learnedCourse: 0, totalLearnPoint: 0, learnedLearnPoint: 0,
    totalClassroomPractice: 0, learnedClassroomPractice: 0, testScoreDiff: 0, learnedCourseList: [],
  };
};

// The pupil: avatar (our own pictures only), nickname, stage and grade.
Composition.Analysis.showUser = function () {
  const root = Composition.Analysis.root;
  const user = Session["user"] || {};
  const basic = user.basic || {};
  if (Analysis.localPicture(basic.avatar)) root.querySelector(".an-avatar").src = basic.avatar;
  root.querySelector(".an-nickname").textContent = basic.nickname || "";
  root.querySelector(".an-grade").textContent = ((user.stage && user.stage.title) || "") + ((user.grade && user.grade.title) || "");
};

Composition.Analysis.init = function () {
  Composition.Analysis.showUser();
  Composition.Analysis.page = Analysis.subjectPage(Composition.Analysis.root, {
    subject: Composition.Analysis.SUBJECT,
    node: Composition.Analysis.node,
    emptyView: true,
    hiddenFigures: ["se"],
  });
};

Composition.Analysis.destroy = function () {};

export { Composition };

// The framework starts the page once its markup is shown.
export function show() {
  Composition.Analysis();
  Composition.Analysis.init();
}
