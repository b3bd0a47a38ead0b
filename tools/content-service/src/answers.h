// The service's answers: what each path plays (see docs/content-service.md).
#pragma once

#include <httplib.h>

#include <string>

#include "request_log.h"

void addAnswers(httplib::Server& server, RequestLog& log, const std::string& filesDir);
