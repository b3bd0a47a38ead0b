// The English analysis ("英语学习统计"): the pupil's English figures for
// four periods and the English courses in the service's order, each with
// its analysis component. Opened from the course centre or the statistics
// page, it goes back through Session.backIndex.
import { FilePrefix } from "../../../shell/containers.js";
import { Analysis } from "../../common/analysis.js";
import { English } from "../index/model.js";

// still classic: the analysis pages' shared figures

export const EnglishAnalysis = function () {
  EnglishAnalysis.root = document.getElementById("module-EnglishAnalysis");
};

EnglishAnalysis.SUBJECT = 3;

// A course entry of the list; the component fills in the rest.
EnglishAnalysis.node = function (entry) {
  const progress = Analysis.oneDecimal(entry.s);
  return {
    coursePack: entry.coursePack, courseBasic: entry.courseBasic, title: entry.courseBasic.title || "",
    cover: entry.coursePack.cover || "", learnProgress: progress, percent: progress,
    totalTime: 0, totalTimeInc: 0, validTime: 0, reviewTime: 0, freeTime: 0,
    prelearningCourseTestScore: 0, leanredCourseTestScore: 0, testScoreDiff: 0,
    totalCourse: 0, learnedCourse: 0, totalWord: 0, learnedWord: 0, learnedCourseList: [],
  };
};

EnglishAnalysis.init = function () {
  EnglishAnalysis.page = Analysis.subjectPage(EnglishAnalysis.root, {
    subject: EnglishAnalysis.SUBJECT,
    node: EnglishAnalysis.node,
    emptyView: false,
  });
};

EnglishAnalysis.destroy = function () {};

// The page is seen as `English.Analysis`.
English.Analysis = EnglishAnalysis;

// The framework starts the page once its markup is shown.
export function show() {
  EnglishAnalysis();
  EnglishAnalysis.init();
}
