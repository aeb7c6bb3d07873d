#include "Support/PulseLibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <optional>

namespace kyrozand {

namespace {

template <typename Function>
bool bind(void* library, const char* name, Function& out) {
    out = reinterpret_cast<Function>(dlsym(library, name));
    return out != nullptr;
}

std::optional<PulseLibrary> open() {
    // The adapter needs libpulse itself, which it brings along.
    void* library = dlopen("libpulse-mainloop-glib.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "KyroZand: the sound server's client library cannot be loaded: %s\n", dlerror());
        return std::nullopt;
    }
    PulseLibrary p;
    const bool complete =
        bind(library, "pa_glib_mainloop_new", p.glib_mainloop_new) &&
        bind(library, "pa_glib_mainloop_free", p.glib_mainloop_free) &&
        bind(library, "pa_glib_mainloop_get_api", p.glib_mainloop_get_api) &&
        bind(library, "pa_context_new", p.context_new) && bind(library, "pa_context_unref", p.context_unref) &&
        bind(library, "pa_context_connect", p.context_connect) &&
        bind(library, "pa_context_disconnect", p.context_disconnect) &&
        bind(library, "pa_context_errno", p.context_errno) &&
        bind(library, "pa_context_get_state", p.context_get_state) &&
        bind(library, "pa_context_set_state_callback", p.context_set_state_callback) &&
        bind(library, "pa_context_set_subscribe_callback", p.context_set_subscribe_callback) &&
        bind(library, "pa_context_subscribe", p.context_subscribe) &&
        bind(library, "pa_context_get_server_info", p.context_get_server_info) &&
        bind(library, "pa_context_get_sink_info_by_index", p.context_get_sink_info_by_index) &&
        bind(library, "pa_context_get_sink_info_by_name", p.context_get_sink_info_by_name) &&
        bind(library, "pa_context_set_sink_volume_by_name", p.context_set_sink_volume_by_name) &&
        bind(library, "pa_context_set_sink_mute_by_name", p.context_set_sink_mute_by_name) &&
        bind(library, "pa_operation_unref", p.operation_unref) && bind(library, "pa_cvolume_max", p.cvolume_max) &&
        bind(library, "pa_cvolume_scale", p.cvolume_scale);
    if (!complete) {
        std::fprintf(stderr, "KyroZand: the sound server's client library lacks a function: %s\n", dlerror());
        return std::nullopt;
    }
    return p;
}

} // namespace

const PulseLibrary* PulseLibrary::shared() {
    static const std::optional<PulseLibrary> library = open();
    return library ? &*library : nullptr;
}

} // namespace kyrozand
