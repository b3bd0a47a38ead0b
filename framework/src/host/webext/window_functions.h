// The main window's script functions, as the web process offers them to
// every page through `view`.
#pragma once

#include <memory>

#include "sciter/view_host.h"

std::shared_ptr<sciter::view_host> makeWindowFunctions();
