// The page runtime in one import: every page (the boot page, the start
// page, the updater's) imports this first. Its names stay globals too, so
// classic scripts and markup start scripts keep reading them.
import { expose } from "./modules.js";
import { include, QuillmarRuntime } from "./include.js";
import { QuillmarPage } from "./page.js";
import { $, $$, selector, isElement } from "./element.js";
import { Behaviour } from "./behaviour.js";
import { Binding } from "./binding.js";
import { View } from "./view.js";
import { Integer } from "./integer.js";
import { DataNotation } from "./notation.js";

expose({ include, QuillmarRuntime, QuillmarPage, $, $$, selector, isElement, Behaviour, Binding, View, Integer, DataNotation });
