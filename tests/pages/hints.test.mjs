// Where a model answer is cut into its five hints.
import { test } from "node:test";
import assert from "node:assert/strict";
import { hintBounds } from "../../pc_app/modules/common/hint-cuts.js";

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
    const bounds = hintBounds(length);
    assert.deepEqual(bounds.map(([first, end]) => end - first), sizes, `length ${length}`);
    // the hints follow each other and cover the whole text
    assert.equal(bounds[0][0], 0);
    bounds.slice(1).forEach(([first], i) => assert.equal(first, bounds[i][1]));
    assert.equal(bounds[4][1], length);
  }
});
