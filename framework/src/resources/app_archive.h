// The process-wide handle of the opened UI archive.
#pragma once

#include <memory>

#include "engine/archive.h"

// The archive last opened with openAppArchive, or null when none is open.
// Readers keep the returned archive alive while they use it, so a re-open on
// another thread never pulls it from under them.
std::shared_ptr<const engine::archive> appArchive();
