// Where a model answer is cut into its five hints.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { runInThisContext } from "node:vm";

globalThis.window = globalThis;
const runtime = new URL("../../pc_app/runtime/integer.js", import.meta.url);
runInThisContext(readFileSync(runtime, "utf8"), { filename: runtime.pathname });
const { Hints } = await import("../../pc_app/modules/common/hints.js");

test("the first four hints take a fifth of the characters each, the fifth the rest", () => {
  // length: the characters of each hint
  const cases = [
    [12, [2, 2, 2, 2, 4]],
    [10, [2, 2, 2, 2, 2]],
    [9, [1, 1, 1, 1, 5]],
    [5, [1, 1, 1, 1, 1]],
    [4, [0, 0, 0, 0, 4]],
    [1, [0, 0, 0, 0, 1]],
    [0, [0, 0, 0, 0, 0]],
  ];
  for (const [length, sizes] of cases) {
    const bounds = Hints.bounds(length);
    assert.deepEqual(bounds.map(([first, end]) => end - first), sizes, `length ${length}`);
    // the hints follow each other and cover the whole text
    assert.equal(bounds[0][0], 0);
    bounds.slice(1).forEach(([first], i) => assert.equal(first, bounds[i][1]));
    assert.equal(bounds[4][1], length);
  }
});
