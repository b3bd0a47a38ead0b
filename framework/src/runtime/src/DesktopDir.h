// The user's desktop folder as `xdg-user-dir DESKTOP` answers it.
#pragma once

#include <string>

// XDG_DESKTOP_DIR from $XDG_CONFIG_HOME/user-dirs.dirs (default
// ~/.config), else from the environment, else $HOME/Desktop. The folder is
// not created. Empty when the home folder is unknown.
std::string userDesktopDir();
