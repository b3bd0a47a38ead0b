// The results screen ("测试成绩"): the pupil's stored test results, 14 a
// page, filtered by subject, type and title; a row opens its details.
import { expose } from "../../runtime/modules.js";
import { Integer } from "../../runtime/integer.js";
import { Net } from "../../library/net.js";
import { CTestResultDetails } from "../components/testResultDetails/testResultDetails.js";
import { Log } from "../../library/log.js";
import { Framework } from "../../framework/framework.js";

export const TestResult = function () {};
(function (R) {
  "use strict";
  const PAGE_SIZE = 14;
  const ALL_TYPES = [[0, "全部测试类型"], [4, "学前总测试"], [2, "课时学前测试"], [3, "课时学后测试"], [5, "学后总测试"], [8, "课程测试"],
                     [7, "知识点测试"], [1, "词汇量测试"], [6, "备忘本测试"]];
  const TYPE_LISTS = { 0: ALL_TYPES, 3: ALL_TYPES.filter(([t]) => t !== 7), 1: ALL_TYPES.filter(([t]) => t !== 1) };
  const VOCABULARY = 1;
  let state = null;

  const $in = (sel) => document.querySelector("#module-TestResult " + sel);

  R.pageCount = (count) => Math.max(1, Integer.div(Math.max(0, Number(count) || 0) + PAGE_SIZE - 1, PAGE_SIZE));
  R.scoreText = (type, score) => {
    const whole = Math.trunc(Number(score) || 0);
    if (Number(type) === VOCABULARY) return whole === 0 ? "较少" : whole + "个";
    return whole + "分";
  };
  R.typeLists = TYPE_LISTS;

  R.init = function () {
    state = { subject: 0, type: 0, key: "", page: 1, pages: 1, rows: [] };
    for (const b of document.querySelectorAll("#module-TestResult .result-subject")) {
      b.addEventListener("click", () => {
        state.subject = Number(b.dataset.subject);
        state.type = 0;
        for (const o of document.querySelectorAll("#module-TestResult .result-subject")) o.classList.toggle("selected", o === b);
        renderTypes();
        R.load(1);
      });
    }
    $in(".result-type").addEventListener("change", (e) => { state.type = Number(e.target.value); R.load(1); });
    $in(".result-search-go").addEventListener("click", () => {
      const text = $in(".result-search").value;
      if (text === "") return;
      state.key = text;
      R.load(1);
    });
    $in(".result-search-clear").addEventListener("click", () => {
      $in(".result-search").value = "";
      state.key = "";
      R.load(1);
    });
    $in(".result-prev").addEventListener("click", () => { if (state.page > 1) R.load(state.page - 1); });
    $in(".result-next").addEventListener("click", () => { if (state.page < state.pages) R.load(state.page + 1); });
    $in(".result-go").addEventListener("click", () => {
      const page = Number($in(".result-page-input").value);
      if (Number.isInteger(page) && page >= 1 && page <= state.pages) R.load(page);
    });
    renderTypes();
    R.load(1);
  };
  R.destroy = function () {};

  function renderTypes() {
    const select = $in(".result-type");
    select.textContent = "";
    for (const [type, text] of TYPE_LISTS[state.subject] || ALL_TYPES) {
      const o = document.createElement("option");
      o.value = type;
      o.textContent = text;
      select.appendChild(o);
    }
    select.value = String(state.type);
  }

  R.load = function (page) {
    const mine = state;
    Net.GRPC({
      method: "/appApi.Engine/GetExamList", requestName: "appApi.GetExamListRequest", responseName: "appApi.GetExamListResponse",
      request: { type: state.type, project_id: state.subject, key: state.key, page, size: PAGE_SIZE },
      success(reply) {
        if (state !== mine) return;
        mine.page = page;
        mine.rows = (reply && reply.list) || [];
        mine.pages = R.pageCount(reply && reply.count);
        render();
      },
    });
  };

  function render() {
    const body = $in(".result-rows");
    body.textContent = "";
    for (const row of state.rows) {
      const tr = document.createElement("tr");
      tr.className = "result-row";
      const cell = (text) => { const td = document.createElement("td"); td.textContent = text; tr.appendChild(td); return td; };
      const title = cell("");
      const parts = String(row.title || "").split("@@");
      title.textContent = parts[0];
      if (parts.length === 2) {
        const range = document.createElement("span");
        range.className = "result-range";
        range.textContent = "（" + parts[1] + "）";
        title.appendChild(range);
      }
      cell(CTestResultDetails.typeText(row.type));
      cell(CTestResultDetails.durationText(row.duration));
      cell(R.scoreText(row.type, row.score));
      cell(row.created || "");
      tr.addEventListener("click", () => R.open(row));
      body.appendChild(tr);
    }
    $in(".result-empty").classList.toggle("hide", state.rows.length > 0);
    $in(".result-page").textContent = state.page + " / " + state.pages;
  }

  // The stored result in full, shown in place of the list.
  R.open = function (row) {
    Net.GRPC({
      method: "/appApi.Engine/GetExamDetail", requestName: "appApi.GetExamDetailRequest", responseName: "appApi.GetExamDetailResponse",
      request: { exam_id: row.exam_id },
      success(reply) {
        let exam = null;
        try {
          exam = Net.GRPCHandle().msgToValue(reply.data, "mqComsumerV1.LearnExam");
        } catch (e) {
          Log.error("GetExamDetail error: %s", String(e && e.message ? e.message : e));
          return;
        }
        const list = $in(".result-list"), details = $in(".result-details");
        list.classList.add("hide");
        details.classList.remove("hide");
        Framework.component(details, "testResultDetails");
        CTestResultDetails(CTestResultDetails.prepare(exam), {
          close: () => { details.classList.add("hide"); details.textContent = ""; list.classList.remove("hide"); },
        });
      },
    });
  };
})(TestResult);

expose({ TestResult });

// The framework starts the screen once its markup is shown and stops it at
// logout, exit or its way back.
export function show() {
  TestResult();
  TestResult.init();
}
export function destroy() {
  TestResult.destroy();
}
