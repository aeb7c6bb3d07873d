#pragma once

// The sound server's default output, through libpulse. Everything is asynchronous and
// runs on the main thread: libpulse's GLib main loop adapter shares the GLib context
// that Qt's event loop runs, so no call here ever waits for the server.
//
// The client binds the server's default sink and follows it: a server event re-reads
// which sink is the default (and binds another one when it changed), an event of the
// bound sink re-reads its volume and mute. A server that goes away or cannot be
// reached unbinds, and the client connects again after a short pause, growing to a
// few seconds. A server whose socket is missing, or that stays away longer, is waited
// for without polling: the folder of its socket is watched, and the client connects
// when something there changes (only a server reached otherwise than by a socket file
// is polled for).

#include <QObject>
#include <QString>

class QFileSystemWatcher;

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <pulse/def.h>
#include <pulse/volume.h>

struct pa_context;
struct pa_glib_mainloop;
struct pa_sink_info;
struct pa_server_info;

namespace kyrozand {

class MainScheduler;
class ScheduledWork;

class PulseAudioClient final : public QObject {
    Q_OBJECT
public:
    // The bound sink as last read.
    struct Sink {
        std::uint32_t index = 0;
        QString name;
        QString description;
        float volume = 0; // the loudest channel, 0...1 of the server's normal level
        bool muted = false;
        int channels = 0;
    };
    // The done callback of a write: whether the server accepted it.
    using Done = std::function<void(bool accepted)>;

    // The client of the running program (not started until `start()`).
    [[nodiscard]] static PulseAudioClient& shared();

    explicit PulseAudioClient(MainScheduler& scheduler, QObject* parent = nullptr);
    ~PulseAudioClient() override;

    // Connects (once; later calls do nothing).
    void start();
    [[nodiscard]] bool connected() const { return connected_; }
    // The connection while it is ready, for others' asynchronous requests on it (the
    // sounds); none otherwise. Valid until `connectedChanged`.
    [[nodiscard]] pa_context* readyContext() const { return connected_ ? context_ : nullptr; }
    // The bound default sink; none while unbound.
    [[nodiscard]] const std::optional<Sink>& defaultSink() const { return sink_; }

    // Sets the bound sink's volume to `level` (0...1), keeping the balance of its
    // channels. A sink other than the bound one is refused at once.
    void setSinkVolume(const QString& name, float level, Done done);
    void setSinkMute(const QString& name, bool muted, Done done);

Q_SIGNALS:
    // The connection became ready, or a ready one was lost.
    void connectedChanged();
    // Another sink (or none) is bound now.
    void defaultSinkChanged();
    // The bound sink's values were read again after an event of the server; `noticedAt`
    // is when that event arrived (steady clock).
    void defaultSinkUpdated(std::chrono::steady_clock::time_point noticedAt);

private:
    struct Request {
        PulseAudioClient* client;
        Done done;
    };

    void connectNow();
    void dropContext();
    void scheduleReconnect();
    // Watches the folder the server's socket appears in (or the folder that one will be
    // made in); false when the server is reached otherwise, or no such folder is known.
    bool watchServerFolder();
    void requestServerInfo();
    void requestSinkByName(const QString& name);
    void failRequests();
    Request* addRequest(Done done);
    void finishRequest(Request* request, bool accepted);

    static void onState(pa_context* context, void* self);
    static void onEvent(pa_context* context, pa_subscription_event_type_t facilityAndType,
                        std::uint32_t index, void* self);
    static void onServerInfo(pa_context* context, const pa_server_info* info, void* self);
    static void onBindSink(pa_context* context, const pa_sink_info* info, int eol, void* self);
    static void onRefreshSink(pa_context* context, const pa_sink_info* info, int eol, void* self);
    static void onSuccess(pa_context* context, int success, void* request);

    MainScheduler& scheduler_;
    pa_glib_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    bool started_ = false;
    bool connected_ = false;
    std::optional<Sink> sink_;
    // The default sink's name the server named last; the bind in flight is for it.
    QString defaultName_;
    // The channel volumes of the bound sink, kept to scale them on a write.
    pa_cvolume channelVolumes_{};
    std::chrono::steady_clock::time_point refreshNoticedAt_;
    std::map<Request*, std::unique_ptr<Request>> requests_;
    std::unique_ptr<ScheduledWork> reconnect_;
    QFileSystemWatcher* serverFolder_ = nullptr;
    // The socket's folder changed while a try was in flight.
    bool folderChanged_ = false;
    std::chrono::milliseconds reconnectDelay_{500};
};

} // namespace kyrozand
