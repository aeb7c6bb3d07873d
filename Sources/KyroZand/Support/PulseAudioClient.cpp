#include "Support/PulseAudioClient.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <utility>

#include "Support/MainScheduler.h"
#include "Support/PulseLibrary.h"

namespace kyrozand {
namespace {

constexpr std::chrono::milliseconds kFirstReconnect{500};
constexpr std::chrono::milliseconds kLongestReconnect{4000};

// Set by the first start that could open the library; nothing below runs before it.
const PulseLibrary* pulse = nullptr;

// The socket the server listens on, as libpulse finds the server: the one PULSE_SERVER
// names, else "native" in PULSE_RUNTIME_PATH or in the session's runtime folder's
// "pulse". Empty for a server named any other way.
QString serverSocket() {
    const QString named = qEnvironmentVariable("PULSE_SERVER");
    if (!named.isEmpty()) {
        const QString path = named.startsWith(QLatin1String("unix:")) ? named.mid(5) : named;
        return QDir::isAbsolutePath(path) && !path.contains(QLatin1Char(' ')) ? path : QString();
    }
    QString folder = qEnvironmentVariable("PULSE_RUNTIME_PATH");
    if (folder.isEmpty()) {
        const QString session = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (session.isEmpty())
            return {};
        folder = QDir(session).filePath(QStringLiteral("pulse"));
    }
    return QDir(folder).filePath(QStringLiteral("native"));
}

float scalar(const pa_cvolume& volume) {
    const double level = static_cast<double>(pulse->cvolume_max(&volume)) / PA_VOLUME_NORM;
    return static_cast<float>(std::clamp(level, 0.0, 1.0));
}

// An operation whose result arrives through its callback; the handle is not needed.
void release(pa_operation* operation) {
    if (operation != nullptr)
        pulse->operation_unref(operation);
}

} // namespace

PulseAudioClient& PulseAudioClient::shared() {
    static auto* client = new PulseAudioClient(MainScheduler::system());
    return *client;
}

PulseAudioClient::PulseAudioClient(MainScheduler& scheduler, QObject* parent)
    : QObject(parent), scheduler_(scheduler) {}

PulseAudioClient::~PulseAudioClient() {
    reconnect_.reset();
    dropContext();
    if (loop_ != nullptr)
        pulse->glib_mainloop_free(loop_);
}

void PulseAudioClient::start() {
    if (started_)
        return;
    started_ = true;
    pulse = PulseLibrary::shared();
    // Without the library the client stays unbound: no volume HUD, no volume writes.
    if (pulse == nullptr)
        return;
    loop_ = pulse->glib_mainloop_new(nullptr);
    connectNow();
}

void PulseAudioClient::connectNow() {
    reconnect_.reset();
    dropContext();
    context_ = pulse->context_new(pulse->glib_mainloop_get_api(loop_), "KyroZand");
    if (context_ == nullptr) {
        scheduleReconnect();
        return;
    }
    pulse->context_set_state_callback(context_, &PulseAudioClient::onState, this);
    pulse->context_set_subscribe_callback(context_, &PulseAudioClient::onEvent, this);
    // A missing server is waited for here, never started by us.
    if (pulse->context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        dropContext();
        scheduleReconnect();
    }
}

void PulseAudioClient::dropContext() {
    if (context_ == nullptr)
        return;
    pulse->context_set_state_callback(context_, nullptr, nullptr);
    pulse->context_set_subscribe_callback(context_, nullptr, nullptr);
    // Streams on the connection end inside the disconnect; they must not see it ready.
    connected_ = false;
    pulse->context_disconnect(context_);
    pulse->context_unref(context_);
    context_ = nullptr;
    // Writes in flight on that connection end now, as refused.
    failRequests();
}

void PulseAudioClient::scheduleReconnect() {
    const bool wasBound = sink_.has_value();
    sink_.reset();
    defaultName_.clear();
    // A refused server is tried again after short pauses, growing. A missing socket, or
    // one still refused after those pauses, waits for its folder to change instead: an
    // idle program must not wake every few seconds for a server that is not there.
    const bool folderChanged = std::exchange(folderChanged_, false);
    const bool waitForFolder = watchServerFolder() && !folderChanged &&
                               (!QFileInfo::exists(serverSocket()) || reconnectDelay_ >= kLongestReconnect);
    if (!waitForFolder)
        reconnect_ = scheduler_.after(reconnectDelay_, [this] { connectNow(); });
    reconnectDelay_ = std::min(reconnectDelay_ * 2, kLongestReconnect);
    if (wasBound)
        Q_EMIT defaultSinkChanged();
}

bool PulseAudioClient::watchServerFolder() {
    const QString socket = serverSocket();
    if (socket.isEmpty())
        return false;
    // The socket's folder, or the folder that folder will be made in.
    QString folder = QFileInfo(socket).absolutePath();
    if (!QFileInfo(folder).isDir())
        folder = QFileInfo(folder).absolutePath();
    if (!QFileInfo(folder).isDir())
        return false;
    if (serverFolder_ == nullptr) {
        serverFolder_ = new QFileSystemWatcher(this);
        connect(serverFolder_, &QFileSystemWatcher::directoryChanged, this, [this] {
            if (!started_ || connected_)
                return;
            // A try in flight may have looked before this change: its failure tries again.
            if (context_ != nullptr) {
                folderChanged_ = true;
                return;
            }
            reconnectDelay_ = kFirstReconnect;
            connectNow();
        });
    }
    const QStringList watched = serverFolder_->directories();
    if (watched == QStringList{folder})
        return true;
    if (!watched.isEmpty())
        serverFolder_->removePaths(watched);
    return serverFolder_->addPath(folder);
}

void PulseAudioClient::onState(pa_context* context, void* self) {
    auto* client = static_cast<PulseAudioClient*>(self);
    switch (pulse->context_get_state(context)) {
    case PA_CONTEXT_READY: {
        client->connected_ = true;
        client->reconnectDelay_ = kFirstReconnect;
        // The folder's later changes are none of a connected client's business.
        if (client->serverFolder_ != nullptr) {
            client->serverFolder_->deleteLater();
            client->serverFolder_ = nullptr;
        }
        const auto mask =
            static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER);
        // Without the subscription the output is bound once and not followed.
        release(pulse->context_subscribe(
            context, mask,
            [](pa_context* c, int success, void*) {
                if (success == 0)
                    qWarning().noquote()
                        << QStringLiteral("KyroZand HUD: failed to observe default output device (%1)")
                               .arg(pulse->context_errno(c));
            },
            nullptr));
        client->requestServerInfo();
        Q_EMIT client->connectedChanged();
        break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED: {
        const bool wasConnected = client->connected_;
        client->dropContext();
        client->scheduleReconnect();
        if (wasConnected)
            Q_EMIT client->connectedChanged();
        break;
    }
    default:
        break;
    }
}

void PulseAudioClient::onEvent(pa_context* context, pa_subscription_event_type_t facilityAndType,
                               std::uint32_t index, void* self) {
    auto* client = static_cast<PulseAudioClient*>(self);
    const int facility = facilityAndType & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const int type = facilityAndType & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
        client->requestServerInfo();
    } else if (facility == PA_SUBSCRIPTION_EVENT_SINK && type == PA_SUBSCRIPTION_EVENT_CHANGE &&
               client->sink_ && client->sink_->index == index) {
        // The time counts from the event, not from the answer to the read it causes.
        client->refreshNoticedAt_ = std::chrono::steady_clock::now();
        release(
            pulse->context_get_sink_info_by_index(context, index, &PulseAudioClient::onRefreshSink, self));
    }
}

void PulseAudioClient::requestServerInfo() {
    if (context_ != nullptr)
        release(pulse->context_get_server_info(context_, &PulseAudioClient::onServerInfo, this));
}

void PulseAudioClient::onServerInfo(pa_context*, const pa_server_info* info, void* self) {
    auto* client = static_cast<PulseAudioClient*>(self);
    const QString name = info != nullptr && info->default_sink_name != nullptr
                             ? QString::fromUtf8(info->default_sink_name)
                             : QString();
    if (name == client->defaultName_ && (client->sink_ || name.isEmpty()))
        return;
    client->defaultName_ = name;
    if (name.isEmpty()) {
        if (client->sink_) {
            client->sink_.reset();
            Q_EMIT client->defaultSinkChanged();
        }
        return;
    }
    client->requestSinkByName(name);
}

void PulseAudioClient::requestSinkByName(const QString& name) {
    if (context_ != nullptr)
        release(pulse->context_get_sink_info_by_name(context_, name.toUtf8().constData(),
                                                     &PulseAudioClient::onBindSink, this));
}

void PulseAudioClient::onBindSink(pa_context*, const pa_sink_info* info, int eol, void* self) {
    auto* client = static_cast<PulseAudioClient*>(self);
    if (eol > 0)
        return;
    if (eol < 0 || info == nullptr) {
        // The named sink is gone already; the server's next event names another.
        if (client->sink_) {
            client->sink_.reset();
            Q_EMIT client->defaultSinkChanged();
        }
        return;
    }
    const QString name = QString::fromUtf8(info->name);
    // An answer for a sink that is no longer the default is late: a newer bind follows.
    if (name != client->defaultName_)
        return;
    Sink sink;
    sink.index = info->index;
    sink.name = name;
    sink.description = info->description != nullptr ? QString::fromUtf8(info->description) : QString();
    sink.volume = scalar(info->volume);
    sink.muted = info->mute != 0;
    sink.channels = info->volume.channels;
    client->channelVolumes_ = info->volume;
    client->sink_ = std::move(sink);
    Q_EMIT client->defaultSinkChanged();
}

void PulseAudioClient::onRefreshSink(pa_context*, const pa_sink_info* info, int eol, void* self) {
    auto* client = static_cast<PulseAudioClient*>(self);
    if (eol != 0 || info == nullptr || !client->sink_ || client->sink_->index != info->index)
        return;
    client->sink_->volume = scalar(info->volume);
    client->sink_->muted = info->mute != 0;
    client->sink_->channels = info->volume.channels;
    if (info->description != nullptr)
        client->sink_->description = QString::fromUtf8(info->description);
    client->channelVolumes_ = info->volume;
    Q_EMIT client->defaultSinkUpdated(client->refreshNoticedAt_);
}

PulseAudioClient::Request* PulseAudioClient::addRequest(Done done) {
    auto request = std::make_unique<Request>(Request{this, std::move(done)});
    Request* raw = request.get();
    requests_.emplace(raw, std::move(request));
    return raw;
}

void PulseAudioClient::finishRequest(Request* request, bool accepted) {
    auto found = requests_.find(request);
    if (found == requests_.end())
        return;
    std::unique_ptr<Request> owned = std::move(found->second);
    requests_.erase(found);
    if (owned->done)
        owned->done(accepted);
}

void PulseAudioClient::failRequests() {
    auto requests = std::move(requests_);
    requests_.clear();
    for (auto& [raw, request] : requests)
        if (request->done)
            request->done(false);
}

void PulseAudioClient::onSuccess(pa_context*, int success, void* request) {
    auto* r = static_cast<Request*>(request);
    r->client->finishRequest(r, success != 0);
}

void PulseAudioClient::setSinkVolume(const QString& name, float level, Done done) {
    if (context_ == nullptr || !connected_ || !sink_ || sink_->name != name ||
        channelVolumes_.channels == 0 || !std::isfinite(level)) {
        if (done)
            done(false);
        return;
    }
    pa_cvolume target = channelVolumes_;
    const auto value = static_cast<pa_volume_t>(std::lround(std::clamp(level, 0.0F, 1.0F) * PA_VOLUME_NORM));
    // Scaling keeps the channels' balance; from silence every channel gets the level.
    pulse->cvolume_scale(&target, value);
    Request* request = addRequest(std::move(done));
    pa_operation* operation = pulse->context_set_sink_volume_by_name(
        context_, name.toUtf8().constData(), &target, &PulseAudioClient::onSuccess, request);
    if (operation == nullptr) {
        finishRequest(request, false);
        return;
    }
    // The next write of a fast series scales from this one, not from an older read.
    channelVolumes_ = target;
    pulse->operation_unref(operation);
}

void PulseAudioClient::setSinkMute(const QString& name, bool muted, Done done) {
    if (context_ == nullptr || !connected_ || !sink_ || sink_->name != name) {
        if (done)
            done(false);
        return;
    }
    Request* request = addRequest(std::move(done));
    pa_operation* operation = pulse->context_set_sink_mute_by_name(
        context_, name.toUtf8().constData(), muted ? 1 : 0, &PulseAudioClient::onSuccess, request);
    if (operation == nullptr) {
        finishRequest(request, false);
        return;
    }
    pulse->operation_unref(operation);
}

} // namespace kyrozand
