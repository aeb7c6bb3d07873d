#pragma once

// Short sounds of our own (WAV files) played on the sound server through the program's
// one asynchronous connection to it (PulseAudioClient), so no sound ever waits for the
// server on the main thread, however the server behaves.
//
// A sound that has not started within `startDeadline` of being asked for (the server
// is missing, or takes connections and never answers), or that does not end within
// its own length and that deadline, is dropped. The first drop of an outage is said
// once in the log; until the server is heard from again (a new connection, a stream
// that starts, or the answer to a probe sent after the drop), later sounds are
// dropped at once instead of waiting.

#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

struct pa_operation;
struct pa_stream;
struct pa_context;
struct pa_server_info;

namespace kyrozand {

class PulseAudioClient;

class PulseSounds final : public QObject {
    Q_OBJECT
public:
    using Ticket = std::uint64_t;
    // Runs once, on a later turn of the event loop: true when the sound played to its
    // end, false when it could not play or was dropped.
    using Ended = std::function<void(bool played)>;

    static constexpr std::chrono::milliseconds startDeadline{2000};
    // The largest sound file read.
    static constexpr qint64 largestFile = 4 * 1024 * 1024;

    // The sounds of `client`, made at the first use as its child.
    [[nodiscard]] static PulseSounds& of(PulseAudioClient& client);

    explicit PulseSounds(PulseAudioClient& client);
    ~PulseSounds() override;

    // Starts the client if it is not yet, and plays the file once. The ticket is never 0.
    Ticket play(const QString& file, Ended ended);
    // Stops the sound at once; its `ended` never runs. An ended ticket is ignored.
    void stop(Ticket ticket);

    // Whether sounds are dropped at once, waiting for the server to answer again.
    [[nodiscard]] bool isHeld() const { return held_; }

Q_SIGNALS:
    // A sound's stream started playing on the server.
    void soundStarted();
    // A sound was dropped because the server did not answer in time (or had not
    // answered since an earlier drop).
    void soundDropped();

private:
    struct Clip;
    struct Sound;

    [[nodiscard]] std::shared_ptr<const Clip> clipOf(const QString& file);
    void open(Sound& sound);
    void openWaiting();
    void finish(Ticket ticket, bool played);
    void drop(Ticket ticket);
    void heard();
    void probe();
    void releaseProbe();

    static void onStreamState(pa_stream* stream, void* sound);
    static void onAbandoned(pa_stream* stream, void* unused);
    static void onDrained(pa_stream* stream, int success, void* sound);
    static void onProbe(pa_context* context, const pa_server_info* info, void* self);

    PulseAudioClient& client_;
    std::map<Ticket, std::unique_ptr<Sound>> sounds_;
    QHash<QString, std::shared_ptr<const Clip>> clips_;
    Ticket next_ = 0;
    bool held_ = false;
    pa_operation* probe_ = nullptr;
};

} // namespace kyrozand
