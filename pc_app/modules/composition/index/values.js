// Values of the composition course data as the service and the course
// database write them: id lists, clock times, "chapter_lesson" maps and
// the finished rule. No page objects here, so the rules run under node.

// "3,1, 2" -> [3, 1, 2]; anything but a whole number is left out.
export function relationIds(text) {
  return String(text === undefined || text === null ? "" : text).split(",").map((t) => t.trim())
    .filter((t) => /^-?\d+$/.test(t)).map(Number).filter(Number.isSafeInteger);
}

// "H:M:S" -> seconds; null when it is not three whole numbers.
export function timeToSeconds(text) {
  const parts = String(text === undefined || text === null ? "" : text).trim().split(":");
  if (parts.length !== 3 || !parts.every((p) => /^\d+$/.test(p.trim()))) return null;
  const [h, m, s] = parts.map(Number);
  return h * 3600 + m * 60 + s;
}

// The value of a detail map keyed "chapter_lesson" (both parts compared
// as numbers), or null.
export function findMapValue(map, chapterId, lessonId) {
  if (!map || typeof map !== "object") return null;
  for (const key of Object.keys(map)) {
    const parts = key.split("_");
    if (parts.length === 2 && Number(parts[0]) === Number(chapterId) && Number(parts[1]) === Number(lessonId)) return map[key];
  }
  return null;
}

// The progress shown: two decimals cut, never above 100.
export const progressOf = (detail) => Math.min(100, Math.floor(Number((detail && detail.s) || 0) * 100) / 100);

// Finished when the progress is within 0.01 of 100, compared in whole
// thousandths rather than by subtracting (100 - 99.99 is a hair above
// 0.01 in floating point): 99.995 and 99.99 count, 99.9 does not.
export const isFinished = (s) => Math.round(Number(s || 0) * 1000) >= 99990;
