// The English analysis ("英语学习统计"): the pupil's English figures for
// four periods and the English courses in the service's order, each with
// its analysis component. Opened from the course centre or the statistics
// page, it goes back through G.backIndex.
// The centre's scripts may already hang on English: keep them.
var English = typeof English === "function" ? English : function () {};
English.Analysis = function () {
  English.Analysis.root = document.getElementById("module-EnglishAnalysis");
};

English.Analysis.SUBJECT = 3;

// A course entry of the list; the component fills in the rest.
English.Analysis.node = function (entry) {
  const progress = Analysis.oneDecimal(entry.s);
  return {
    coursePack: entry.coursePack, courseBasic: entry.courseBasic, title: entry.courseBasic.title || "",
    cover: entry.coursePack.cover || "", learnProgress: progress, percent: progress,
    totalTime: 0, totalTimeInc: 0, validTime: 0, reviewTime: 0, freeTime: 0,
    prelearningCourseTestScore: 0, leanredCourseTestScore: 0, testScoreDiff: 0,
    totalCourse: 0, learnedCourse: 0, totalWord: 0, learnedWord: 0, learnedCourseList: [],
  };
};

English.Analysis.init = function () {
  English.Analysis.page = Analysis.subjectPage(English.Analysis.root, {
    subject: English.Analysis.SUBJECT,
    node: English.Analysis.node,
    emptyView: false,
  });
};

English.Analysis.destroy = function () {};
