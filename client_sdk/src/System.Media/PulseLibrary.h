// libpulse's functions, loaded on first use: a process that never reads the
// system volume (the web process while no page shows the volume) does not
// load the sound server's client library and the codec libraries behind it.
#pragma once

#include <pulse/pulseaudio.h>

namespace System {
namespace Media {

#define QM_PULSE_FUNCTIONS(X)                                                                               \
  X(pa_mainloop_new) X(pa_mainloop_get_api) X(pa_mainloop_iterate) X(pa_mainloop_free) X(pa_context_new)    \
  X(pa_context_connect) X(pa_context_get_state) X(pa_context_disconnect) X(pa_context_unref)                \
  X(pa_context_get_server_info) X(pa_context_get_sink_info_by_name) X(pa_context_set_sink_volume_by_name)   \
  X(pa_context_set_sink_mute_by_name) X(pa_operation_get_state) X(pa_operation_unref) X(pa_cvolume_avg)     \
  X(pa_cvolume_set)

struct PulseApi {
#define QM_PULSE_MEMBER(name) decltype(&::name) name = nullptr;
  QM_PULSE_FUNCTIONS(QM_PULSE_MEMBER)
#undef QM_PULSE_MEMBER
};

// Null when libpulse cannot be loaded (the system volume then reads as
// without a sound server).
const PulseApi* pulseLibrary();

}  // namespace Media
}  // namespace System
