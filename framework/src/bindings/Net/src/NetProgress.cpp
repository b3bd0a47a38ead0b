/*
 * Throttles the HTTP client's progress calls into script "progress" events, keeping the last count
 * and raise time in the shared NetProgressContext.
 */
#include "NetProgress.h"

namespace {

const std::chrono::milliseconds kMinInterval(50);

}  // namespace

int onStreamProgress(void* context, double total, double received, double, double) {
  auto* ctx = static_cast<NetProgressContext*>(context);
  if (received == ctx->lastReceived || total <= 0) return 0;
  auto now = std::chrono::steady_clock::now();
  // The interval is only checked below the total, so the call that reaches the total is raised
  // even within 50 ms of the previous event.
  if (received < total && now - ctx->lastRaised < kMinInterval) return 0;
  ctx->lastReceived = received;
  ctx->lastRaised = now;
  runtime::raise(ctx->life, ctx->options, "progress", engine::value(received), engine::value(total));
  return 0;
}
