// Puts an updater downloaded by the last update in place: the working
// directory's "data/update/pc_app/LAUNCHER.exe" is copied over
// "LAUNCHER.exe" and then deleted. Prints "move <source> to <target>
// success." or "... failed." on standard output; never throws.
#pragma once

void updateLauncher();
