// Only one client per user: a lock that the kernel drops when its process
// ends, however it ends, so a crashed client never blocks the next start.
#pragma once

#include <string>

// True when this process is now the only holder of the lock called name
// (held for the rest of the process's life); false when another process
// (or an earlier call in this one) holds it. The lock is a flock on
// "<name>.lock" in $XDG_RUNTIME_DIR, else on "/tmp/<name>-<uid>.lock". When
// the lock file cannot be opened at all, start-up is not blocked: true.
bool acquireSingleInstance(const std::string& name);
