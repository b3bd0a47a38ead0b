// The boot page's containers and the program's configuration, read once.
// Every screen is shown in one of these four elements.
import { expose } from "../runtime/modules.js";

export const GLOBAL_CONFIG = view.globalConfig();
export const FilePrefix = GLOBAL_CONFIG.FilePrefix;
export const Header = document.getElementById("div_header");
export const APP = document.getElementById("div_app");
export const Footer = document.getElementById("div_footer");
export const Tip = document.getElementById("div_tip");

expose({ GLOBAL_CONFIG, FilePrefix, Header, APP, Footer, Tip });
