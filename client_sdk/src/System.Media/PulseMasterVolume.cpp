/*
 * Reads and changes the default sink's volume and mute, opening a fresh libpulse connection for
 * each call. PulseSession's constructor connects and runs the main loop until the context is
 * ready, fails or two seconds pass. Every later query goes through wait, which runs the loop until
 * its operation ends. volume() and changeDefaultSink both ask defaultSink first for the server's
 * default sink name and then for that sink's volume, so a change starts from the sink's current
 * channel volumes. The session's destructor tears the connection down, context before loop.
 */
#include "PulseMasterVolume.h"

#include "PulseLibrary.h"

#include <algorithm>
#include <chrono>
#include <string>

namespace System {
namespace Media {

namespace {

// The deadline is checked between loop iterations, both while connecting and while waiting for
// each operation.
constexpr auto kServerWait = std::chrono::seconds(2);

// One short-lived connection to the sound server, driven synchronously.
class PulseSession {
 public:
  PulseSession() {
    // With no library the session stays not ready, and the destructor does nothing because loop_
    // and context_ are still null.
    if (pa_ == nullptr) return;
    loop_ = pa_->pa_mainloop_new();
    if (loop_ == nullptr) return;
    context_ = pa_->pa_context_new(pa_->pa_mainloop_get_api(loop_), "quillmar-volume");
    if (context_ == nullptr) return;
    // PA_CONTEXT_NOAUTOSPAWN starts no server when none runs; a refused connect leaves ready_
    // false.
    if (pa_->pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return;
    const auto deadline = std::chrono::steady_clock::now() + kServerWait;
    for (;;) {
      const pa_context_state_t state = pa_->pa_context_get_state(context_);
      if (state == PA_CONTEXT_READY) {
        ready_ = true;
        return;
      }
      // A failed or terminated context ends the wait at once instead of running out the deadline.
      if (!PA_CONTEXT_IS_GOOD(state) || std::chrono::steady_clock::now() > deadline) return;
      // State changes arrive only while the loop runs, so each pass blocks for one round of events
      // before the state is read again.
      pa_->pa_mainloop_iterate(loop_, 1, nullptr);
    }
  }
  // The context is disconnected and released before the loop it was made on is freed.
  ~PulseSession() {
    if (context_ != nullptr) {
      pa_->pa_context_disconnect(context_);
      pa_->pa_context_unref(context_);
    }
    if (loop_ != nullptr) pa_->pa_mainloop_free(loop_);
  }
  PulseSession(const PulseSession&) = delete;
  PulseSession& operator=(const PulseSession&) = delete;

  bool ready() const { return ready_; }
  pa_context* context() { return context_; }
  const PulseApi& api() const { return *pa_; }

  // Runs the loop until the operation is done; false on a time-out.
  bool wait(pa_operation* operation) {
    if (operation == nullptr) return false;
    const auto deadline = std::chrono::steady_clock::now() + kServerWait;
    bool done = true;
    // The callbacks given with the operation run inside pa_mainloop_iterate, so their results are
    // set by the time the state leaves RUNNING.
    while (pa_->pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
      if (std::chrono::steady_clock::now() > deadline || !PA_CONTEXT_IS_GOOD(pa_->pa_context_get_state(context_))) {
        done = false;
        break;
      }
      pa_->pa_mainloop_iterate(loop_, 1, nullptr);
    }
    // The operation is released on every path; done stays false after a time-out or a failed
    // context.
    pa_->pa_operation_unref(operation);
    return done;
  }

  // The default sink's name and volume; false when there is none.
  bool defaultSink(std::string* name, pa_cvolume* volume) {
    struct Query {
      std::string sinkName;
      pa_cvolume volume{};
      bool found = false;
    } query;
    // Captureless lambdas convert to the C callback pointers libpulse takes, and data points at
    // the Query on this stack frame.
    auto onServer = [](pa_context*, const pa_server_info* info, void* data) {
      if (info != nullptr && info->default_sink_name != nullptr)
        static_cast<Query*>(data)->sinkName = info->default_sink_name;
    };
    // An empty name means no default sink, so the sink itself is never asked for.
    if (!wait(pa_->pa_context_get_server_info(context_, onServer, &query)) || query.sinkName.empty()) return false;
    auto onSink = [](pa_context*, const pa_sink_info* info, int eol, void* data) {
      // Sink-info callbacks end with one extra call whose eol is nonzero, so only a real item sets
      // found.
      if (eol != 0 || info == nullptr) return;
      auto* q = static_cast<Query*>(data);
      q->volume = info->volume;
      q->found = true;
    };
    if (!wait(pa_->pa_context_get_sink_info_by_name(context_, query.sinkName.c_str(), onSink, &query)) || !query.found)
      return false;
    *name = query.sinkName;
    *volume = query.volume;
    return true;
  }

 private:
  // Set before the constructor body runs, so the constructor can test it first.
  const PulseApi* pa_ = pulseLibrary();
  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool ready_ = false;
};

}  // namespace

int32_t PulseMasterVolume::volume() {
  PulseSession session;
  std::string sink;
  pa_cvolume level{};
  // Without a server or a default sink the volume reads as 0.
  if (!session.ready() || !session.defaultSink(&sink, &level)) return 0;
  // The channels' average as a rounded percent: an average of half of PA_VOLUME_NORM gives 50.0 +
  // 0.5, which truncates to 50. Levels above PA_VOLUME_NORM read above 100.
  return static_cast<int32_t>(session.api().pa_cvolume_avg(&level) * 100.0 / PA_VOLUME_NORM + 0.5);
}

namespace {

// Runs one change of the default sink and answers whether the server
// accepted it.
template <class Change>
bool changeDefaultSink(Change&& change) {
  PulseSession session;
  std::string sink;
  pa_cvolume level{};
  // The current volume is read first, so that a volume change keeps the sink's channel count.
  if (!session.ready() || !session.defaultSink(&sink, &level)) return false;
  struct Outcome {
    bool ok = false;
  } outcome;
  // The unary + at the call below turns this captureless lambda into a pa_context_success_cb_t
  // pointer; a nonzero success means the server accepted the change.
  auto onDone = [](pa_context*, int success, void* data) { static_cast<Outcome*>(data)->ok = success != 0; };
  // True only when the operation finished within the wait and the server reported success.
  return session.wait(change(session.api(), session.context(), sink.c_str(), &level, +onDone, &outcome)) && outcome.ok;
}

}  // namespace

bool PulseMasterVolume::setVolume(int32_t value) {
  // Out-of-range values are pinned: 150 becomes 100 and -5 becomes 0.
  value = std::clamp(value, 0, 100);
  return changeDefaultSink([value](const PulseApi& pa, pa_context* context, const char* sink, pa_cvolume* level,
                                   pa_context_success_cb_t done, void* data) {
    // Every channel gets the same level, so any balance between channels is lost: 40 gives 0.4 ×
    // PA_VOLUME_NORM on each channel.
    pa.pa_cvolume_set(level, level->channels, static_cast<pa_volume_t>(PA_VOLUME_NORM * (value / 100.0)));
    return pa.pa_context_set_sink_volume_by_name(context, sink, level, done, data);
  });
}

bool PulseMasterVolume::setMute(bool muted) {
  return changeDefaultSink([muted](const PulseApi& pa, pa_context* context, const char* sink, pa_cvolume*,
                                   pa_context_success_cb_t done, void* data) {
    // Muting leaves the level untouched, so the level argument goes unused.
    return pa.pa_context_set_sink_mute_by_name(context, sink, muted ? 1 : 0, done, data);
  });
}

}  // namespace Media
}  // namespace System
