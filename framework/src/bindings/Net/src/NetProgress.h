// "progress" events of one transfer (downloads and line streams): raised
// when the received count has changed and the total is known, at most every
// 50 ms apart from the last one (the whole body), so a fast transfer does
// not flood the script thread.
#pragma once

#include <chrono>
#include <memory>

#include "runtime/ScriptEvents.h"
#include "engine/value.h"

struct NetProgressContext {
  runtime::LifeToken life;
  engine::value options;
  double lastReceived = 0;
  std::chrono::steady_clock::time_point lastRaised{};
};

// The form CurlHttpClient::setProgressCallback takes; never stops a transfer.
int onStreamProgress(void* context, double total, double received, double uploadTotal, double uploaded);
