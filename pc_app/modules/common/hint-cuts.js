// Where a model answer is cut into its hints. Pure, so node runs it as it
// stands.
import { Integer } from "../../runtime/integer.js";

export const HINT_COUNT = 5;

// The hints' [first, end) characters of a text `length` characters long:
// the fifth part of the length, in whole characters, for each of the first
// four, the rest for the fifth.
export function hintBounds(length) {
  const step = Integer.div(length, HINT_COUNT);
  return Array.from({ length: HINT_COUNT }, (_, i) => [step * i, i === HINT_COUNT - 1 ? length : step * (i + 1)]);
}
