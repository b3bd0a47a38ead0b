// The learning container's clock texts, from whole seconds.
import { Integer } from "../../runtime/integer.js";

const pad = (n) => String(n).padStart(2, "0");

// "%02d:%02d:%02d"
export const timeText = (seconds) => pad(Integer.div(seconds, 3600)) + ":" + pad(Integer.div(Integer.mod(seconds, 3600), 60)) + ":" +
  pad(Integer.mod(seconds, 60));

// "%02d小时%02d分钟", or "%02d分钟" under one hour
export const validTimeText = (seconds) => {
  const hours = Integer.div(seconds, 3600), minutes = Integer.div(Integer.mod(seconds, 3600), 60);
  return hours > 0 ? pad(hours) + "小时" + pad(minutes) + "分钟" : pad(minutes) + "分钟";
};
