// The network library's calls end exactly once, without the client: the
// native gRPC object is played by a script that answers each request when
// the test says (the client's own object is driven in gui.shell), and the
// shell's handlers record what the pupil is asked.
import { test } from "node:test";
import assert from "node:assert/strict";

globalThis.window = globalThis;
globalThis.document = { querySelector: () => null };
// the message definitions are read at import: none here
globalThis.XMLHttpRequest = class {
  open() {}
  overrideMimeType() {}
  send() {
    throw new Error("no resources under node");
  }
};

// Requests as the native object got them; `answer` raises their events as
// the runtime does: the handler of the outcome, then "complete".
const requests = [];
const grpcObject = {
  sign: () => "signature",
  request(options) {
    if (options.method === "/refused") throw new Error("invalid instance");
    requests.push(options);
  },
};
globalThis.view = {
  Grpc_create: () => grpcObject,
  threadTask: (object, method, options) => options.success("", 0),
};
const answer = (options, name, a, status) => {
  if (typeof options[name] === "function") options[name](a, status);
  if (typeof options.complete === "function") options.complete(null, status);
};
const nextTick = () => new Promise((resolve) => setImmediate(resolve));

const { Net } = await import("../../pc_app/library/net.js");
const { ERROR_GIVEN_UP, ERROR_GRPC_MSG } = await import("../../pc_app/config/error.js");

// The shell: questions are kept for the test to answer; a retry's delay
// runs when the test lets it.
const shell = { questions: [], delayed: [], signedIn: true, expired: [] };
Net.connect({
  log() {},
  later: (ms, callback) => shell.delayed.push(callback),
  userToken: () => (shell.signedIn ? "token" : ""),
  signedIn: () => shell.signedIn,
  ask: (question) => shell.questions.push(question),
  hidePopup() {},
  tokenExpired: (text) => shell.expired.push(text),
});
Net.CreateGRPC("127.0.0.1:1");

const press = (text) => {
  const question = shell.questions.shift();
  assert.ok(question, "no question to answer with " + text);
  question.buttons.find((b) => b.text === text).func();
  for (const run of shell.delayed.splice(0)) run();
};
// A caller that writes down every event it gets, in order.
const caller = (name, extra = {}) => {
  const events = [];
  const map = Object.assign({ method: "/appApi.Engine/" + name, requestName: "appApi.Empty", request: {},
                              success: (value, code) => events.push(["success", value, code]),
                              error: (message, status) => events.push(["error", String(message), status]),
                              complete: (value, status) => events.push(["complete", status]) }, extra);
  return { map, events };
};
const sent = (name) => requests.filter((r) => r.method === "/appApi.Engine/" + name);
const reset = () => {
  requests.length = 0;
  shell.questions.length = 0;
  shell.delayed.length = 0;
  shell.signedIn = true;
  shell.expired.length = 0;
};

test("返回 ends a call once as given up, with the text the pupil was shown", () => {
  for (const status of [14, 4, 2]) {
    reset();
    const c = caller("GivenUp" + status);
    Net.GRPC(c.map);
    answer(sent("GivenUp" + status)[0], "error", "down", status);
    assert.deepEqual(c.events, [], "nothing ends while the pupil is asked");
    assert.deepEqual(shell.questions[0].buttons.map((b) => b.text), ["重试", "返回"]);
    assert.equal(shell.questions[0].tip, ERROR_GRPC_MSG[status]);
    press("返回");
    assert.deepEqual(c.events, [["error", ERROR_GRPC_MSG[status], ERROR_GIVEN_UP], ["complete", ERROR_GIVEN_UP]]);
    assert.equal(sent("GivenUp" + status).length, 1);
    assert.equal(Net.pending(), 0);
  }
});

// A call whose attempts fail with the statuses given, each question
// answered with the button given.
const attempts = (name, steps) => {
  const c = caller(name);
  Net.GRPC(c.map);
  steps.forEach(([status, button], k) => {
    answer(sent(name)[k], "error", "down", status);
    press(button);
  });
  return c;
};

test("重试 sends the call again and it ends once, whatever the attempts", () => {
  reset();
  const retried = attempts("Retried", [[4, "重试"], [14, "重试"]]);
  assert.equal(sent("Retried").length, 3);
  answer(sent("Retried")[2], "success", { ok: true }, 0);
  assert.deepEqual(retried.events, [["success", { ok: true }, 0], ["complete", 0]]);
  const givenUp = attempts("RetriedThenGivenUp", [[14, "重试"], [4, "返回"]]);
  assert.deepEqual(givenUp.events, [["error", ERROR_GRPC_MSG[4], ERROR_GIVEN_UP], ["complete", ERROR_GIVEN_UP]]);
  assert.equal(Net.pending(), 0);
});

test("without a pupil signed in there is only 重试; other statuses and the token's end ask nothing", () => {
  reset();
  shell.signedIn = false;
  const c = caller("SignedOut");
  Net.GRPC(c.map);
  answer(sent("SignedOut")[0], "error", "down", 14);
  assert.deepEqual(shell.questions[0].buttons.map((b) => b.text), ["重试"]);
  press("重试");
  answer(sent("SignedOut")[1], "success", {}, 0);
  assert.deepEqual(c.events, [["success", {}, 0], ["complete", 0]]);
  shell.signedIn = true;
  const other = caller("Other");
  Net.GRPC(other.map);
  answer(sent("Other")[0], "error", "no such thing", 5);
  assert.deepEqual(other.events, [["error", "no such thing", 5], ["complete", 5]]);
  // the pupil is signed out: the caller only completes
  const token = caller("Token");
  Net.GRPC(token.map);
  answer(sent("Token")[0], "error", "token", 16);
  assert.deepEqual(token.events, [["complete", 16]]);
  assert.equal(shell.expired.length, 1);
  assert.equal(shell.questions.length, 0);
});

test("a call that cannot be sent fails once, after the caller's own statement", async () => {
  reset();
  const c = caller("x", { method: "/refused" });
  Net.GRPC(c.map);
  assert.deepEqual(c.events, []);
  await nextTick();
  assert.deepEqual(c.events, [["error", "invalid instance", -1], ["complete", -1]]);
});

test("a batch asks once for a round's failures; 返回 gives up the failed calls and later failures without asking", () => {
  reset();
  let finished = 0;
  const calls = ["A", "B", "C", "D"].map((n) => caller("Batch" + n));
  Net.GRPCSome(calls.map((c) => c.map), () => finished++);
  const [a, b, c, d] = ["A", "B", "C", "D"].map((n) => sent("Batch" + n)[0]);
  answer(a, "error", "down", 14);
  answer(b, "error", "late", 4);
  assert.equal(shell.questions.length, 1, "one question for the round");
  press("返回");
  assert.deepEqual(calls[0].events, [["error", ERROR_GRPC_MSG[14], ERROR_GIVEN_UP], ["complete", ERROR_GIVEN_UP]]);
  assert.deepEqual(calls[1].events, [["error", ERROR_GRPC_MSG[4], ERROR_GIVEN_UP], ["complete", ERROR_GIVEN_UP]]);
  // the calls still under way end by their own answers, a failure given up
  answer(c, "success", { c: 1 }, 0);
  answer(d, "error", "down", 14);
  assert.deepEqual(calls[2].events, [["success", { c: 1 }, 0], ["complete", 0]]);
  assert.deepEqual(calls[3].events, [["error", ERROR_GRPC_MSG[14], ERROR_GIVEN_UP], ["complete", ERROR_GIVEN_UP]]);
  assert.equal(shell.questions.length, 0);
  assert.equal(finished, 0);
  assert.equal(requests.length, 4, "nothing is sent again");
  assert.equal(Net.pending(), 0);
});

test("a batch's 重试 sends only the failed calls and finishes once", () => {
  reset();
  let finished = 0;
  const calls = ["A", "B", "C"].map((n) => caller("Again" + n));
  Net.GRPCSome(calls.map((c) => c.map), () => finished++);
  answer(sent("AgainA")[0], "success", "a", 0);
  answer(sent("AgainB")[0], "error", "down", 14);
  press("重试");
  // the call under way is not sent twice
  assert.deepEqual(requests.map((r) => r.method.split("/").pop()), ["AgainA", "AgainB", "AgainC", "AgainB"]);
  answer(sent("AgainC")[0], "success", "c", 0);
  answer(sent("AgainB")[1], "success", "b", 0);
  assert.equal(finished, 1);
  for (const [k, value] of [[0, "a"], [1, "b"], [2, "c"]])
    assert.deepEqual(calls[k].events, [["success", value, 0], ["complete", 0]]);
  assert.equal(Net.pending(), 0);
});

test("a batch that failed for good asks nothing more: each failure reaches its caller", () => {
  reset();
  let finished = 0;
  const calls = ["A", "B"].map((n) => caller("Broken" + n));
  Net.GRPCSome(calls.map((c) => c.map), () => finished++);
  answer(sent("BrokenA")[0], "error", "internal", 13);
  answer(sent("BrokenB")[0], "error", "down", 14);
  assert.equal(shell.questions.length, 0);
  assert.deepEqual(calls[0].events, [["error", "internal", 13], ["complete", 13]]);
  assert.deepEqual(calls[1].events, [["error", "down", 14], ["complete", 14]]);
  assert.equal(finished, 0);
});
