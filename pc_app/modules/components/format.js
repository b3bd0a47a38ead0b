// printf-style texts of the screens: each value fills the next "%s", "%d"
// or "%f" in turn; placeholders without a value stay as they are. Values
// are put in whole, so a value holding "%s" is never filled again.
export function format(text, ...values) {
  let next = 0;
  return String(text).replace(/%[sdf]/g, (mark) => (next < values.length ? String(values[next++]) : mark));
}
