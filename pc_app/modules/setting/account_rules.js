// The account rules the login page and the personal centre share: the
// password rule, the masked phone and the birthday a profile may hold.
// No page objects here, so the rules run under node as well.

// 6 to 16 letters or digits, nothing else.
export const PASSWORD_RULE = /^[A-Za-z0-9]{6,16}$/;
export const PASSWORD_RULE_TEXT = "密码必须由 6-16位的字符串组成，必须包含数字或字母其中一种。不能含有特殊符号";

// "13812345678" -> "138****5678"
export const maskPhone = (phone) => (phone ? String(phone).slice(0, 3) + "****" + String(phone).slice(7) : "");

// "YYYY-MM-DD" of a real day from 1970-01-01 up to today.
export function validBirthday(text, today = new Date()) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(text || ""));
  if (!m) return false;
  const date = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return date.getMonth() === Number(m[2]) - 1 && date >= new Date(1970, 0, 1) && date <= today;
}
