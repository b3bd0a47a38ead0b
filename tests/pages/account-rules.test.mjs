// The account rules of the login page and the personal centre.
import test from "node:test";
import assert from "node:assert/strict";
import { PASSWORD_RULE, maskPhone, validBirthday } from "../../pc_app/modules/setting/account_rules.js";

test("passwords are 6 to 16 letters or digits", () => {
  const cases = [
    ["abc123", true], ["ABCDEF", true], ["123456", true], ["a".repeat(16), true],
    ["abc12", false], ["a".repeat(17), false], ["abc 123", false], ["abc-123", false], ["密码abcdef", false], ["", false],
    ["abc123\n", false],
  ];
  for (const [text, ok] of cases) assert.equal(PASSWORD_RULE.test(text), ok, JSON.stringify(text));
});

test("a phone shows its first three and last four digits", () => {
  const cases = [["13812345678", "138****5678"], [13800000001, "138****0001"], ["", ""], [null, ""], [undefined, ""]];
  for (const [phone, shown] of cases) assert.equal(maskPhone(phone), shown, String(phone));
});

test("a birthday is a real day between 1970-01-01 and today", () => {
  const today = new Date(2026, 11, 15, 12);
  const cases = [
    ["2014-05-01", true], ["1970-01-01", true], ["2026-12-15", true], ["2016-02-29", true],
    ["1969-12-31", false], ["2026-12-16", false], ["2015-02-29", false], ["2014-02-30", false], ["2014-13-01", false],
    ["2014-5-1", false], ["2014/05/01", false], ["", false], [null, false], ["2014-05-01x", false],
  ];
  for (const [text, ok] of cases) assert.equal(validBirthday(text, today), ok, String(text));
});
