// Files of the service's folder trickled at a chosen rate, so that a test
// can make a client's stream starve: /throttled/<bytes per second>/files/NAME.
#pragma once

#include <httplib.h>

#include <string>

void serveThrottledFile(const std::string& dir, const httplib::Request& req, httplib::Response& res);
