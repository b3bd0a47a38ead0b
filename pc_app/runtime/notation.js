// The loose data notation of configuration texts: JSON, plus keys without
// quotes, strings in single quotes, trailing commas, // and /* */ comments,
// hexadecimal integers, `undefined`, and symbols written `#name`, which
// become Symbol.for("name"). Anything else is a SyntaxError naming the
// offset; nothing in the text is ever run.
function parse(text) {
  const s = String(text);
  let i = 0;
  const fail = (what) => { throw new SyntaxError("data notation: " + what + " at offset " + i); };
  function space() {
    for (;;) {
      const c = s[i];
      if (c === " " || c === "\t" || c === "\n" || c === "\r" || c === "\ufeff") i++;
      else if (c === "/" && s[i + 1] === "/") { while (i < s.length && s[i] !== "\n") i++; }
      else if (c === "/" && s[i + 1] === "*") {
        const end = s.indexOf("*/", i + 2);
        if (end < 0) fail("unclosed comment");
        i = end + 2;
      } else return;
    }
  }
  const NAME = /[A-Za-z_$][\w$-]*/y;
  const NUMBER = /[-+]?(0[xX][0-9a-fA-F]+|(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?)/y;
  function name() {
    NAME.lastIndex = i;
    const m = NAME.exec(s);
    if (!m) fail("name expected");
    i = NAME.lastIndex;
    return m[0];
  }
  function string(quote) {
    let out = "";
    for (i++; ; ) {
      if (i >= s.length) fail("unclosed string");
      const c = s[i++];
      if (c === quote) return out;
      if (c !== "\\") { out += c; continue; }
      const e = s[i++];
      const simple = { n: "\n", t: "\t", r: "\r", b: "\b", f: "\f", "0": "\0" };
      if (e === "u") {
        const hex = s.slice(i, i + 4);
        if (!/^[0-9a-fA-F]{4}$/.test(hex)) fail("bad \\u escape");
        out += String.fromCharCode(parseInt(hex, 16));
        i += 4;
      } else out += e in simple ? simple[e] : e;
    }
  }
  function value(depth) {
    if (depth > 64) fail("nesting too deep");
    space();
    const c = s[i];
    if (c === "{") {
      const obj = {};
      i++;
      for (;;) {
        space();
        if (s[i] === "}") { i++; return obj; }
        const key = s[i] === '"' || s[i] === "'" ? string(s[i]) : /[0-9]/.test(s[i] || "") ? String(number()) : name();
        space();
        if (s[i] !== ":") fail("':' expected");
        i++;
        obj[key] = value(depth + 1);
        space();
        if (s[i] === ",") i++;
        else if (s[i] !== "}") fail("',' or '}' expected");
      }
    }
    if (c === "[") {
      const arr = [];
      i++;
      for (;;) {
        space();
        if (s[i] === "]") { i++; return arr; }
        arr.push(value(depth + 1));
        space();
        if (s[i] === ",") i++;
        else if (s[i] !== "]") fail("',' or ']' expected");
      }
    }
    if (c === '"' || c === "'") return string(c);
    if (c === "#") { i++; return Symbol.for(name()); }
    if (c !== undefined && /[-+.0-9]/.test(c)) return number();
    const word = name();
    const words = { true: true, false: false, null: null, undefined: undefined };
    if (word in words) return words[word];
    fail("unknown word '" + word + "'");
  }
  function number() {
    NUMBER.lastIndex = i;
    const m = NUMBER.exec(s);
    if (!m) fail("number expected");
    i = NUMBER.lastIndex;
    const t = m[0].replace(/^\+/, "");
    return /0[xX]/.test(t) ? (t[0] === "-" ? -parseInt(t.slice(1), 16) : parseInt(t, 16)) : Number(t);
  }
  const result = value(0);
  space();
  if (i !== s.length) fail("text after the value");
  return result;
}
export const DataNotation = Object.freeze({ parse });
