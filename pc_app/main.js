// The start page: full screen with a transparent frame; the boot page lives
// in its content frame.
import { View } from "./runtime/view.js";

View.print("Wecome to use quillmar");
View.fullScreen(true);
View.transparent(true);
