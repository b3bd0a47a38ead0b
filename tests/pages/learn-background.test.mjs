// A learning panel's theme picture: only the first five of a theme's six
// "Learn" pictures, none (and no leftover) for the default theme.
import { test } from "node:test";
import assert from "node:assert/strict";

globalThis.window = globalThis;
const { Theme, showLearnBackground } = await import("../../pc_app/config/theme.js");

const LEARN = "this://data/static/setting/theme/Rabbit/learn/";

test("the picture is one of the first five, by the random draw", (t) => {
  const cases = [[0, "a"], [0.2, "b"], [0.5, "c"], [0.79, "d"], [0.8, "e"], [0.999999, "e"]];
  for (const [draw, name] of cases) {
    t.mock.method(Math, "random", () => draw);
    const panel = { style: { backgroundImage: "" } };
    assert.equal(showLearnBackground(panel, Theme.Rabbit), LEARN + name + ".png", String(draw));
    assert.equal(panel.style.backgroundImage, "url(\"" + LEARN + name + ".png\")", String(draw));
    t.mock.restoreAll();
  }
});

test("a theme without learning pictures leaves the panel plain", () => {
  for (const theme of [Theme.Default, null, {}, { Learn: { style: "Broken" } }]) {
    const panel = { style: { backgroundImage: "url(\"" + LEARN + "a.png\")" } };
    assert.equal(showLearnBackground(panel, theme), "", JSON.stringify(theme));
    assert.equal(panel.style.backgroundImage, "", JSON.stringify(theme));
  }
});
