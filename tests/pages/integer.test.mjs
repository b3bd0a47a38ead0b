import { test } from "node:test";
import assert from "node:assert/strict";
import { Integer } from "../../pc_app/runtime/integer.js";

test("div truncates toward zero and mod keeps the dividend's sign", () => {
  const cases = [
    // a, b, div, mod
    [7, 2, 3, 1],
    [-7, 2, -3, -1],
    [7, -2, -3, 1],
    [-7, -2, 3, -1],
    [0, 5, 0, 0],
    [Integer.MAX, 2, 1073741823, 1],
    [Integer.MIN, 2, -1073741824, -0],
    [1, 3, 0, 1],
  ];
  for (const [a, b, div, mod] of cases) {
    assert.equal(Integer.div(a, b), div, `${a} div ${b}`);
    assert.equal(Integer.mod(a, b), mod, `${a} mod ${b}`);
  }
});

test("division by zero is a RangeError, never Infinity or NaN", () => {
  for (const op of ["div", "mod"]) {
    for (const a of [1, 0, -1]) assert.throws(() => Integer[op](a, 0), RangeError, `${a} ${op} 0`);
  }
});

test("parse answers the integer or null", () => {
  const cases = [
    ["42", 10, 42],
    ["-17", 10, -17],
    ["12px", 10, 12],
    ["ff", 16, 255],
    ["", 10, null],
    ["abc", 10, null],
    [" 7", 10, 7],
  ];
  for (const [text, radix, want] of cases) assert.equal(Integer.parse(text, radix), want, JSON.stringify(text));
});

test("the bounds are those of a 32-bit integer and cannot be changed", () => {
  assert.equal(Integer.MAX, 2 ** 31 - 1);
  assert.equal(Integer.MIN, -(2 ** 31));
  assert.throws(() => { "use strict"; Integer.MAX = 1; }, TypeError);
});
