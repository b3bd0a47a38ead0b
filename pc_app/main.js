// The start page: full screen with a transparent frame; the boot page lives
// in its content frame.
document.addEventListener("DOMContentLoaded", () => {
  View.print("Wecome to use quillmar");
  View.fullScreen(true);
  View.transparent(true);
});
