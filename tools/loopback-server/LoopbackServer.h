// Runs an HTTP stand-in on 127.0.0.1: binds the port (0: a free one),
// prints "<name> listening on 127.0.0.1:PORT" as the first line of the
// standard output, and serves until SIGTERM/SIGINT or, with stopOnEof,
// until its standard input closes (tests hold the other end, so the
// stand-in dies with them). Returns the exit code for main.
#pragma once

#include <httplib.h>

#include <string>

int runLoopbackServer(httplib::Server& server, const std::string& name, int port, bool stopOnEof);

// The value of an environment variable, or fallback when unset or empty.
std::string envOr(const char* name, const std::string& fallback);
