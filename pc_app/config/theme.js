// The picture sets of the seven themes. Downloaded themes live in the data
// folder, which pages reach through "this://data/" (file: URLs do not load
// from our pages).
import { expose } from "../runtime/modules.js";

export const THEME_DATA_URL = "this://data/static/setting/theme/";

export const Theme = (function () {
  const POPUPS = ["review", "Pre_school_total_test", "chapter_end", "bad_passed", "normal_passed", "good_passed"];

  function defaultTheme() {
    const tip = "this://db/data/static/components/tip/img/";
    const common = "this://db/data/static/common/img/";
    const game = "this://db/data/static/components/game/img/";
    const t = { Learn: { style: "Default", bg: [] } };
    for (const key of POPUPS) {
      const one = tip + key + ".png";
      t[key] = key === "chapter_end" ? [tip + "chapter_end0.png", tip + "chapter_end0.png", tip + "chapter_end1.png"] : [one, one, one];
    }
    t.loading = tip + "loading.gif";
    t.Broken_network = common + "Broken_network.png";
    t.empty = common + "empty.png";
    t.noResult = common + "noResult.png";
    t.Clear = { style: "Default", index: game + "indexClear.jpg", bg: "", tip: game + "tip.png", correct: game + "correct.png", error: game + "error.png" };
    t.Fill = { style: "Default", index: game + "indexFill.jpg", bg: game + "indexFill.jpg", optionImg: game + "fly.gif", default: "", good: "", bad: "" };
    t.Sort = { default: game + "default.png", good: game + "good.png", bad: game + "bad.png" };
    return t;
  }

  // fill: [background file, option picture file or ""]
  function folderTheme(name, base, fill) {
    const t = { Learn: { style: name, bg: ["a", "b", "c", "d", "e", "f"].map((x) => base + "learn/" + x + ".png") } };
    for (const key of POPUPS) t[key] = ["a", "b", "c"].map((x) => base + "tip/" + key + "/" + x + ".png");
    t.loading = base + "tip/loading.gif";
    t.Broken_network = base + "tip/Broken_network.png";
    t.empty = base + "tip/empty.png";
    t.noResult = base + "tip/noResult.png";
    const clear = base + "game/clear/", fillDir = base + "game/fill/", sort = base + "game/sort/";
    t.Clear = { style: name, index: clear + "index.png", bg: clear + "bg.png", tip: clear + "correct.png", correct: clear + "correct.png", error: clear + "error.png" };
    t.Fill = {
      style: name, index: fillDir + "index.png", bg: fillDir + fill[0], optionImg: fill[1] ? fillDir + fill[1] : "",
      default: fillDir + "default.gif", good: fillDir + "good.gif", bad: fillDir + "bad.gif",
    };
    t.Sort = { default: sort + "default.png", good: sort + "good.png", bad: sort + "bad.png" };
    return t;
  }

  const downloaded = (name) => THEME_DATA_URL + name + "/";
  return {
    Default: defaultTheme(),
    Cat: folderTheme("Cat", "this://db/data/static/setting/theme/Cat/", ["index.png", "fish.png"]),
    Rabbit: folderTheme("Rabbit", downloaded("Rabbit"), ["index.png", "carrot.png"]),
    Horse: folderTheme("Horse", downloaded("Horse"), ["bg.gif", ""]),
    BlackCat: folderTheme("BlackCat", downloaded("BlackCat"), ["bg.gif", ""]),
    Pig: folderTheme("Pig", downloaded("Pig"), ["bg.png", ""]),
    GreyRabbit: folderTheme("GreyRabbit", downloaded("GreyRabbit"), ["bg.gif", ""]),
  };
})();

const cssUrl = (picture) => (picture ? "url(\"" + picture + "\")" : "");

// A learning panel's background: one of the theme's first five "Learn"
// pictures at random (the sixth is not one of them), none for a theme
// without any (the default). Answers the picture's address or "". How
// it covers the panel is the panel's style sheet's business.
export function showLearnBackground(element, theme) {
  const pictures = theme && theme.Learn && Array.isArray(theme.Learn.bg) ? theme.Learn.bg.slice(0, 5) : [];
  const picture = pictures.length ? pictures[Math.floor(Math.random() * pictures.length)] : "";
  if (element) element.style.backgroundImage = cssUrl(picture);
  return picture;
}

// A screen that wears the theme over the whole application area, from the
// header to the footer (or the window's bottom) and edge to edge, a way
// back's bar included: the picture is picked as for a panel and kept by
// the document; the screen is marked "theme-area", and the area shows the
// picture only while a marked screen is in it (common/css/base.css), so
// no screen after it keeps it. Answers the picture's address or "".
export function showScreenBackground(screen, theme) {
  const picture = showLearnBackground(null, theme);
  screen.ownerDocument.documentElement.style.setProperty("--learn-picture", cssUrl(picture) || "none");
  screen.classList.toggle("theme-area", picture !== "");
  return picture;
}

expose({ THEME_DATA_URL, Theme, showLearnBackground, showScreenBackground });
