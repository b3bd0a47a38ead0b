import { test } from "node:test";
import assert from "node:assert/strict";
import { Algorithm } from "../../pc_app/library/algorithm.js";

// Math.random replaced by a fixed sequence for the time of one call.
function withRandom(values, run) {
  const real = Math.random;
  let k = 0;
  Math.random = () => values[k++ % values.length];
  try {
    return run();
  } finally {
    Math.random = real;
  }
}

test("sort is stable in place, takes an order, and holds deep inputs", () => {
  const list = [5, 3, 9, 1, 3, 7, 0];
  assert.equal(Algorithm.sort(list), list);
  assert.deepEqual(list, [0, 1, 3, 3, 5, 7, 9]);
  const byAge = Algorithm.sort([{ n: "b", age: 3 }, { n: "a", age: 1 }, { n: "c", age: 2 }], (a, b) => a.age <= b.age);
  assert.deepEqual(byAge.map((x) => x.n), ["a", "c", "b"]);
  // already sorted and reversed: the worst cases of a first-element pivot
  const n = 20000;
  assert.ok(Algorithm.sort(Array.from({ length: n }, (_, k) => k)).every((x, k) => x === k));
  assert.ok(Algorithm.sort(Array.from({ length: n }, (_, k) => n - k)).every((x, k) => x === k + 1));
  assert.deepEqual(Algorithm.sort([]), []);
  assert.equal(Algorithm.sort("not a list"), undefined);
});

test("shuffle keeps the members and never answers the order it was given", () => {
  // a random sequence that swaps every element with itself
  const list = [1, 2, 3, 4];
  withRandom([0, 0], () => Algorithm.shuffle(list));
  assert.notDeepEqual(list, [1, 2, 3, 4]);
  assert.deepEqual([...list].sort(), [1, 2, 3, 4]);
  assert.deepEqual(Algorithm.shuffle([7]), [7]);
  assert.deepEqual(Algorithm.shuffle([]), []);
});

test("random picks: bounds included, too few members answered whole", () => {
  assert.equal(withRandom([0], () => Algorithm.Random(3, 5)), 3);
  assert.equal(withRandom([0.9999], () => Algorithm.Random(3, 5)), 5);
  const list = [1, 2, 3];
  assert.equal(Algorithm.randSelect(list, 4), list);
  const picked = withRandom([0.5, 0, 0.99], () => Algorithm.randSelect([1, 2, 3, 4, 5], 3));
  assert.deepEqual(picked, [3, 1, 5]);
});

test("weighted choice by percentages or fractions", () => {
  const entries = [[0.2, "a"], [0.8, "b"]];
  assert.equal(withRandom([0.1], () => Algorithm.randWithProbability(entries)), "a");
  assert.equal(withRandom([0.5], () => Algorithm.randWithProbability(entries)), "b");
  assert.equal(withRandom([0.5], () => Algorithm.randWithProbability([[30, "x"], [70, "y"]])), "y");
});

test("decimals are cut, never rounded", () => {
  const cases = [[1.2399, 2, 1.23], [-1.2399, 2, -1.23], [5, 2, 5], [0.29, 2, 0.29], [1.005, 2, 1], [2.5, 0, 2],
    [1e-7, 3, 0]];
  for (const [value, digits, cut] of cases) assert.equal(Algorithm.saveFloatDecimal(value, digits), cut, String(value));
});
