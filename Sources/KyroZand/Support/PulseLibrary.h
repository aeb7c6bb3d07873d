#pragma once

// libpulse and its GLib main loop adapter, opened when the sound client first starts
// rather than linked. Linked, they and the dozen codec libraries beneath them were
// mapped and relocated before the program's first line ran, which cost a noticeable
// part of the time to the first panel; the client starts only after the panels.

#include <pulse/context.h>
#include <pulse/glib-mainloop.h>
#include <pulse/introspect.h>
#include <pulse/operation.h>
#include <pulse/stream.h>
#include <pulse/subscribe.h>
#include <pulse/volume.h>

namespace kyrozand {

struct PulseLibrary {
    decltype(&pa_glib_mainloop_new) glib_mainloop_new = nullptr;
    decltype(&pa_glib_mainloop_free) glib_mainloop_free = nullptr;
    decltype(&pa_glib_mainloop_get_api) glib_mainloop_get_api = nullptr;
    decltype(&pa_context_new) context_new = nullptr;
    decltype(&pa_context_unref) context_unref = nullptr;
    decltype(&pa_context_connect) context_connect = nullptr;
    decltype(&pa_context_disconnect) context_disconnect = nullptr;
    decltype(&pa_context_errno) context_errno = nullptr;
    decltype(&pa_context_get_state) context_get_state = nullptr;
    decltype(&pa_context_set_state_callback) context_set_state_callback = nullptr;
    decltype(&pa_context_set_subscribe_callback) context_set_subscribe_callback = nullptr;
    decltype(&pa_context_subscribe) context_subscribe = nullptr;
    decltype(&pa_context_get_server_info) context_get_server_info = nullptr;
    decltype(&pa_context_get_sink_info_by_index) context_get_sink_info_by_index = nullptr;
    decltype(&pa_context_get_sink_info_by_name) context_get_sink_info_by_name = nullptr;
    decltype(&pa_context_set_sink_volume_by_name) context_set_sink_volume_by_name = nullptr;
    decltype(&pa_context_set_sink_mute_by_name) context_set_sink_mute_by_name = nullptr;
    decltype(&pa_operation_unref) operation_unref = nullptr;
    decltype(&pa_operation_cancel) operation_cancel = nullptr;
    decltype(&pa_stream_new) stream_new = nullptr;
    decltype(&pa_stream_unref) stream_unref = nullptr;
    decltype(&pa_stream_connect_playback) stream_connect_playback = nullptr;
    decltype(&pa_stream_disconnect) stream_disconnect = nullptr;
    decltype(&pa_stream_set_state_callback) stream_set_state_callback = nullptr;
    decltype(&pa_stream_get_state) stream_get_state = nullptr;
    decltype(&pa_stream_write) stream_write = nullptr;
    decltype(&pa_stream_drain) stream_drain = nullptr;
    decltype(&pa_cvolume_max) cvolume_max = nullptr;
    decltype(&pa_cvolume_scale) cvolume_scale = nullptr;

    // The library of the running program, opened on the first call; none (and one line
    // on the log) when it or one of its functions is missing.
    [[nodiscard]] static const PulseLibrary* shared();
};

} // namespace kyrozand
