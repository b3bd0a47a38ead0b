import { test } from "node:test";
import assert from "node:assert/strict";
import { format } from "../../pc_app/modules/components/format.js";

test("values fill the placeholders in order", () => {
  const cases = [
    [["共%d题，预计%d分钟", 20, 7], "共20题，预计7分钟"],
    [["%s分", 85], "85分"],
    [["%f s", 1.5], "1.5 s"],
    [["no placeholder", 1], "no placeholder"],
    [["", 1], ""],
    // fewer values than placeholders: the rest stay
    [["%d of %d", 3], "3 of %d"],
    // more values than placeholders: the rest are dropped
    [["%s", "a", "b"], "a"],
    // a value is put in whole, never filled by a later value
    [["%s and %s", "50%s", "x"], "50%s and x"],
    // other marks are text
    [["100% %x %s", "ok"], "100% %x ok"],
    [["%s|%s", 0, ""], "0|"],
    [[42], "42"],
  ];
  for (const [args, expected] of cases) assert.equal(format(...args), expected, JSON.stringify(args));
});
