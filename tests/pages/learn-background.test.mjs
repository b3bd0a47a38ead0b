// A learning panel's theme picture: only the first five of a theme's six
// "Learn" pictures, none (and no leftover) for the default theme.
import { test } from "node:test";
import assert from "node:assert/strict";

globalThis.window = globalThis;
const { Theme, showLearnBackground, showScreenBackground } = await import("../../pc_app/config/theme.js");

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

test("a screen that wears the theme is marked and gives the document its picture", (t) => {
  const style = new Map();
  const screenOf = (classes) => ({
    ownerDocument: { documentElement: { style: { setProperty: (name, value) => style.set(name, value) } } },
    classList: { toggle: (name, on) => (on ? classes.add(name) : classes.delete(name)) },
  });
  const classes = new Set();
  t.mock.method(Math, "random", () => 0.5);
  assert.equal(showScreenBackground(screenOf(classes), Theme.Rabbit), LEARN + "c.png");
  assert.deepEqual([style.get("--learn-picture"), [...classes]], ["url(\"" + LEARN + "c.png\")", ["theme-area"]]);
  // the default theme: no picture, and the screen no longer wears one
  assert.equal(showScreenBackground(screenOf(classes), Theme.Default), "");
  assert.deepEqual([style.get("--learn-picture"), [...classes]], ["none", []]);
});
