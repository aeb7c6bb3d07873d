/*
 * Loads the sound server's client library at run time and hands out its functions as a table of
 * pointers. The first call of `shared()` runs `open()`, which loads the GLib adapter and fills a
 * `PulseLibrary` one name at a time. The result is all or nothing: a caller gets a table with
 * every listed function bound, or null. That one result, success or failure, is kept for later
 * calls.
 */
#include "Support/PulseLibrary.h"

#include <cstdio>
#include <optional>

#include "Support/LibraryFunction.h"

namespace kyrozand {

namespace {

// `RTLD_NOW` makes an unresolvable symbol fail here, not at some later call; `RTLD_LOCAL` keeps
// the library's symbols from libraries loaded afterwards.
std::optional<PulseLibrary> open() {
    // The adapter needs libpulse itself, which it brings along.
    void* library = dlopen("libpulse-mainloop-glib.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "KyroZand: the sound server's client library cannot be loaded: %s\n", dlerror());
        return std::nullopt;
    }
    PulseLibrary p;
    // The chain stops at the first name that fails, so no later lookup runs before `dlerror()` is
    // read below. A pointer added to the struct needs its line here too, or it stays null although
    // `complete` is true.
    const bool complete =
        bindLibraryFunction(library, "pa_glib_mainloop_new", p.glib_mainloop_new) &&
        bindLibraryFunction(library, "pa_glib_mainloop_free", p.glib_mainloop_free) &&
        bindLibraryFunction(library, "pa_glib_mainloop_get_api", p.glib_mainloop_get_api) &&
        bindLibraryFunction(library, "pa_context_new", p.context_new) &&
        bindLibraryFunction(library, "pa_context_unref", p.context_unref) &&
        bindLibraryFunction(library, "pa_context_connect", p.context_connect) &&
        bindLibraryFunction(library, "pa_context_disconnect", p.context_disconnect) &&
        bindLibraryFunction(library, "pa_context_errno", p.context_errno) &&
        bindLibraryFunction(library, "pa_context_get_state", p.context_get_state) &&
        bindLibraryFunction(library, "pa_context_set_state_callback", p.context_set_state_callback) &&
        bindLibraryFunction(library, "pa_context_set_subscribe_callback", p.context_set_subscribe_callback) &&
        bindLibraryFunction(library, "pa_context_subscribe", p.context_subscribe) &&
        bindLibraryFunction(library, "pa_context_get_server_info", p.context_get_server_info) &&
        bindLibraryFunction(library, "pa_context_get_sink_info_by_index", p.context_get_sink_info_by_index) &&
        bindLibraryFunction(library, "pa_context_get_sink_info_by_name", p.context_get_sink_info_by_name) &&
        bindLibraryFunction(library, "pa_context_set_sink_volume_by_name",
                            p.context_set_sink_volume_by_name) &&
        bindLibraryFunction(library, "pa_context_set_sink_mute_by_name", p.context_set_sink_mute_by_name) &&
        bindLibraryFunction(library, "pa_operation_unref", p.operation_unref) &&
        bindLibraryFunction(library, "pa_operation_cancel", p.operation_cancel) &&
        bindLibraryFunction(library, "pa_stream_new", p.stream_new) &&
        bindLibraryFunction(library, "pa_stream_unref", p.stream_unref) &&
        bindLibraryFunction(library, "pa_stream_connect_playback", p.stream_connect_playback) &&
        bindLibraryFunction(library, "pa_stream_disconnect", p.stream_disconnect) &&
        bindLibraryFunction(library, "pa_stream_set_state_callback", p.stream_set_state_callback) &&
        bindLibraryFunction(library, "pa_stream_get_state", p.stream_get_state) &&
        bindLibraryFunction(library, "pa_stream_write", p.stream_write) &&
        bindLibraryFunction(library, "pa_stream_drain", p.stream_drain) &&
        bindLibraryFunction(library, "pa_cvolume_max", p.cvolume_max) &&
        bindLibraryFunction(library, "pa_cvolume_scale", p.cvolume_scale);
    if (!complete) {
        std::fprintf(stderr, "KyroZand: the sound server's client library lacks a function: %s\n", dlerror());
        return std::nullopt;
    }
    // The handle is never closed, so the library stays mapped and the copied pointers stay valid.
    return p;
}

} // namespace

const PulseLibrary* PulseLibrary::shared() {
    // Initialised once, even with several threads calling. An empty result is kept as well, so a
    // failed load is neither tried nor logged again.
    static const std::optional<PulseLibrary> library = open();
    // Points into the static, so callers must not delete it.
    return library ? &*library : nullptr;
}

} // namespace kyrozand
