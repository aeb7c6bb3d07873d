#pragma once

// What the HUD benchmarks share: waiting with the event loop running, latency
// figures, and the reference they are measured beside — bare libpulse volume writes,
// each timed to the server's confirmation, on a connection of their own.

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <pulse/context.h>
#include <pulse/glib-mainloop.h>
#include <pulse/introspect.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace hudbench {

using Clock = std::chrono::steady_clock;

inline bool spinUntil(const std::function<bool()>& condition, int timeoutMs = 10000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Runs the loop until `until`, so events are handled while waiting for the next step.
inline void spinTo(Clock::time_point until) {
    while (Clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

struct Stats {
    double mean = 0;
    double median = 0;
    double p95 = 0;
};

inline Stats stats(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    Stats s;
    for (double v : ms)
        s.mean += v;
    s.mean /= static_cast<double>(ms.size());
    s.median = ms[ms.size() / 2];
    s.p95 = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
    return s;
}

// `count` writes of `levelOf(i)` (0…1) to the default sink, one every `pace`, each
// timed from the call to the server's confirmation.
inline std::vector<double> bareRoundTrips(int count, Clock::duration pace,
                                          const std::function<double(int)>& levelOf) {
    pa_glib_mainloop* loop = pa_glib_mainloop_new(nullptr);
    pa_context* context = pa_context_new(pa_glib_mainloop_get_api(loop), "bench");
    pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
    std::vector<double> latencies;
    if (!spinUntil([&] { return pa_context_get_state(context) == PA_CONTEXT_READY; })) {
        std::fprintf(stderr, "no sound server\n");
        return {};
    }
    struct Sent {
        std::vector<double>* latencies;
        Clock::time_point at;
    };
    std::vector<std::unique_ptr<Sent>> pending;
    auto next = Clock::now();
    for (int i = 0; i < count; ++i) {
        spinTo(next);
        pa_cvolume volume;
        pa_cvolume_set(&volume, 2, static_cast<pa_volume_t>(levelOf(i) * PA_VOLUME_NORM));
        pending.push_back(std::make_unique<Sent>(Sent{&latencies, Clock::now()}));
        pa_operation* operation = pa_context_set_sink_volume_by_name(
            context, "@DEFAULT_SINK@", &volume,
            [](pa_context*, int, void* data) {
                auto* s = static_cast<Sent*>(data);
                s->latencies->push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - s->at).count());
            },
            pending.back().get());
        pa_operation_unref(operation);
        next += pace;
    }
    spinUntil([&] { return latencies.size() >= static_cast<std::size_t>(count); }, 5000);
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_glib_mainloop_free(loop);
    return latencies;
}

} // namespace hudbench
