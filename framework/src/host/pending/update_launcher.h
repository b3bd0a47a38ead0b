/*
 * Declares the launcher-update step, which takes no arguments and returns nothing.
 */
#pragma once
void updateLauncher();
