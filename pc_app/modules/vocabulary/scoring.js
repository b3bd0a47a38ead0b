// The vocabulary test's figures from the number of right answers out of
// 100, in whole numbers.

// Words known: count × (correct − 25) / 0.75 / 100, nothing at 35 or less.
import { Integer } from "../../runtime/integer.js";

export const vocabularySize = (count, correct) => (correct <= 35 ? 0 : Integer.div(count * (correct - 25) * 4, 300));

// Percentage of the level's words known.
export const coverage = (count, words) => Integer.div(100 * words, count);

// Up to five stars, in fifths: none only for no coverage at all.
export const stars = (percent) => (percent === 0 ? 0 : Math.min(5, (5 * (percent + 20)) / 100));

export const durationText = (ms) => Integer.div(ms, 60000) + "分" + Integer.div(Integer.mod(ms, 60000), 1000) + "秒";
