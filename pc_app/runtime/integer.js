// Integer arithmetic: JavaScript numbers are floating point, so every
// integer division is written as Integer.div.
export const Integer = Object.freeze({
  MAX: 2147483647,
  MIN: -2147483648,
  // Quotient truncated toward zero; division by zero is an error.
  div(a, b) {
    if (b === 0) throw new RangeError("integer division by zero");
    return Math.trunc(a / b);
  },
  // Remainder with the dividend's sign, as integer division leaves it.
  mod(a, b) {
    if (b === 0) throw new RangeError("integer division by zero");
    return a % b;
  },
  // Text to integer; null when the text holds no integer.
  parse(text, radix = 10) {
    const n = parseInt(text, radix);
    return Number.isNaN(n) ? null : n;
  },
});
