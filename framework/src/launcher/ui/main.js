// The updater's start page: a 600 by 402 window in the middle of the
// screen's work area, without a frame; the view lives in its content frame.
import { View } from "./runtime/view.js";
import { Integer } from "./runtime/integer.js";

View.print("Wecome to use quillmar");
const [x, y, w, h] = View.screenBox();
View.move(Integer.div(x + w, 2) - 300, Integer.div(y + h, 2) - 201, 600, 402);
View.transparent(true);
