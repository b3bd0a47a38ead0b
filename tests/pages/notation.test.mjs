import { test } from "node:test";
import assert from "node:assert/strict";
import { DataNotation } from "../../pc_app/runtime/notation.js";

test("accepted texts", () => {
  const cases = [
    ['{"a": 1, "b": [true, false, null]}', { a: 1, b: [true, false, null] }],
    ["{a: 1, 'b': 'two',}", { a: 1, b: "two" }],
    ["[1, 2, 3,]", [1, 2, 3]],
    ["// a comment\n{/* inner */ x: 0x1f}", { x: 31 }],
    ["[-0x10, +5, .5, 1e3, -1.5e-2]", [-16, 5, 0.5, 1000, -0.015]],
    ["{1: 'one', 2: 'two'}", { 1: "one", 2: "two" }],
    ["'it\\'s \\u4e2d\\n'", "it's 中\n"],
    ["\ufeff{a: 1}", { a: 1 }],
    ["{}", {}],
    ["[]", []],
    ["{'a-b': {c: [{}]}}", { "a-b": { c: [{}] } }],
  ];
  for (const [text, want] of cases) assert.deepEqual(DataNotation.parse(text), want, text);
});

test("undefined and symbols", () => {
  const value = DataNotation.parse("{u: undefined, s: #name, list: [#a, #b]}");
  assert.ok("u" in value);
  assert.equal(value.u, undefined);
  assert.equal(value.s, Symbol.for("name"));
  assert.deepEqual(value.list, [Symbol.for("a"), Symbol.for("b")]);
});

test("refused texts name the offset and run nothing", () => {
  globalThis.ran = false;
  const cases = [
    ["{a:}", /offset 3/],
    ["{a: alert(1)}", /unknown word 'alert'/],
    ["(function(){ globalThis.ran = true })()", /offset 0/],
    ["'unclosed", /unclosed string/],
    ["/* open", /unclosed comment/],
    ["{a: 1} x", /text after the value/],
    ["[1 2]", /',' or '\]' expected/],
    ["{a 1}", /':' expected/],
    ["'\\uZZZZ'", /bad \\u escape/],
    ["", /name expected/],
    ["[".repeat(100), /nesting too deep/],
  ];
  for (const [text, message] of cases) {
    assert.throws(() => DataNotation.parse(text), (e) => e instanceof SyntaxError && message.test(e.message), text);
  }
  assert.equal(globalThis.ran, false);
});

test("a text that is no string is read as its text", () => {
  assert.equal(DataNotation.parse(12), 12);
  assert.equal(DataNotation.parse(null), null);
});
