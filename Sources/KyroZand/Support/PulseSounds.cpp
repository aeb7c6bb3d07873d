#include "Support/PulseSounds.h"

#include <QByteArray>
#include <QDebug>
#include <QFile>
#include <QMetaObject>
#include <QtEndian>

#include <optional>
#include <utility>
#include <vector>

#include <pulse/sample.h>

#include "Support/MainScheduler.h"
#include "Support/PulseAudioClient.h"
#include "Support/PulseLibrary.h"

namespace kyrozand {

struct PulseSounds::Clip {
    pa_sample_spec sampleSpec{};
    QByteArray samples;
    std::chrono::milliseconds length{0};
};

struct PulseSounds::Sound {
    PulseSounds* owner = nullptr;
    Ticket ticket = 0;
    std::shared_ptr<const Clip> clip;
    Ended ended;
    pa_stream* stream = nullptr;
    pa_operation* drain = nullptr;
    std::unique_ptr<ScheduledWork> deadline;
};

namespace {

// The PCM WAV files of our own: 8-bit unsigned or 16-bit little-endian samples, one to
// eight channels. Anything else is refused rather than played as noise.
std::optional<std::pair<pa_sample_spec, QByteArray>> readWav(const QByteArray& bytes) {
    const auto u16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(bytes.constData() + at); };
    const auto u32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(bytes.constData() + at); };
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return std::nullopt;
    std::optional<pa_sample_spec> sampleSpec;
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const qint64 size = u32(at + 4);
        const qsizetype body = at + 8;
        if (size > bytes.size() - body)
            return std::nullopt;
        if (id == "fmt ") {
            if (size < 16 || u16(body) != 1)
                return std::nullopt;
            const int channels = u16(body + 2);
            const quint32 rate = u32(body + 4);
            const int bits = u16(body + 14);
            if (channels < 1 || channels > 8 || rate < 1000 || rate > 192000 || (bits != 8 && bits != 16))
                return std::nullopt;
            sampleSpec = pa_sample_spec{bits == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE, rate,
                                        static_cast<uint8_t>(channels)};
        } else if (id == "data") {
            if (!sampleSpec)
                return std::nullopt;
            const qsizetype frame = sampleSpec->channels * (sampleSpec->format == PA_SAMPLE_U8 ? 1 : 2);
            const qsizetype usable = size - size % frame;
            if (usable == 0)
                return std::nullopt;
            return std::pair{*sampleSpec, bytes.mid(body, usable)};
        }
        at = body + size + (size & 1);
    }
    return std::nullopt;
}

const PulseLibrary* pulseLibrary() {
    return PulseLibrary::shared();
}

} // namespace

PulseSounds& PulseSounds::of(PulseAudioClient& client) {
    if (auto* sounds = client.findChild<PulseSounds*>(QString(), Qt::FindDirectChildrenOnly))
        return *sounds;
    return *new PulseSounds(client);
}

PulseSounds::PulseSounds(PulseAudioClient& client) : QObject(&client), client_(client) {
    connect(&client_, &PulseAudioClient::connectedChanged, this, [this] {
        // Requests on a lost connection were cancelled with it.
        releaseProbe();
        if (client_.readyContext() == nullptr)
            return;
        heard();
        openWaiting();
    });
}

PulseSounds::~PulseSounds() {
    auto tickets = std::vector<Ticket>();
    for (const auto& [ticket, sound] : sounds_)
        tickets.push_back(ticket);
    for (Ticket ticket : tickets)
        stop(ticket);
    if (probe_ != nullptr)
        pulseLibrary()->operation_cancel(probe_);
    releaseProbe();
}

std::shared_ptr<const PulseSounds::Clip> PulseSounds::clipOf(const QString& file) {
    if (auto found = clips_.constFind(file); found != clips_.constEnd())
        return *found;
    QFile in(file);
    // Our own small files; a larger one, or anything but a regular file, is not read.
    if (!in.open(QIODevice::ReadOnly) || in.isSequential() || in.size() > largestFile)
        return nullptr;
    const auto wav = readWav(in.read(largestFile));
    if (!wav) {
        qWarning().noquote()
            << QStringLiteral("KyroZand: the sound file %1 is not a WAV file that can be played").arg(file);
        return nullptr;
    }
    auto clip = std::make_shared<Clip>();
    clip->sampleSpec = wav->first;
    clip->samples = wav->second;
    const qint64 bytesPerSecond = qint64(clip->sampleSpec.rate) * clip->sampleSpec.channels *
                                  (clip->sampleSpec.format == PA_SAMPLE_U8 ? 1 : 2);
    clip->length = std::chrono::milliseconds(clip->samples.size() * 1000 / bytesPerSecond);
    clips_.insert(file, clip);
    return clip;
}

PulseSounds::Ticket PulseSounds::play(const QString& file, Ended ended) {
    const Ticket ticket = ++next_;
    // The end is told on a later turn, so a caller has its ticket before it hears of it.
    Ended endLater = [this, ended = std::move(ended)](bool played) {
        QMetaObject::invokeMethod(
            this,
            [ended, played] {
                if (ended)
                    ended(played);
            },
            Qt::QueuedConnection);
    };
    client_.start();
    auto clip = clipOf(file);
    // Without the library (said in the log when it was opened) nothing can play.
    if (clip == nullptr || pulseLibrary() == nullptr) {
        endLater(false);
        return ticket;
    }
    if (held_) {
        Q_EMIT soundDropped();
        endLater(false);
        return ticket;
    }
    auto sound = std::make_unique<Sound>();
    sound->owner = this;
    sound->ticket = ticket;
    sound->clip = std::move(clip);
    sound->ended = std::move(endLater);
    sound->deadline = MainScheduler::system().after(startDeadline, [this, ticket] { drop(ticket); });
    Sound& placed = *sounds_.emplace(ticket, std::move(sound)).first->second;
    if (client_.readyContext() != nullptr)
        open(placed);
    return ticket;
}

void PulseSounds::openWaiting() {
    std::vector<Ticket> waiting;
    for (const auto& [ticket, sound] : sounds_)
        if (sound->stream == nullptr)
            waiting.push_back(ticket);
    for (Ticket ticket : waiting)
        if (auto found = sounds_.find(ticket); found != sounds_.end() && client_.readyContext() != nullptr)
            open(*found->second);
}

void PulseSounds::open(Sound& sound) {
    const PulseLibrary* p = pulseLibrary();
    sound.stream = p->stream_new(client_.readyContext(), "KyroZand sound", &sound.clip->sampleSpec, nullptr);
    if (sound.stream == nullptr) {
        finish(sound.ticket, false);
        return;
    }
    p->stream_set_state_callback(sound.stream, &PulseSounds::onStreamState, &sound);
    // The default sink; the server takes the samples as they come.
    if (p->stream_connect_playback(sound.stream, nullptr, nullptr, static_cast<pa_stream_flags_t>(0), nullptr,
                                   nullptr) < 0)
        finish(sound.ticket, false);
}

void PulseSounds::onStreamState(pa_stream* stream, void* raw) {
    auto* sound = static_cast<Sound*>(raw);
    PulseSounds* self = sound->owner;
    const PulseLibrary* p = pulseLibrary();
    switch (p->stream_get_state(stream)) {
    case PA_STREAM_READY: {
        self->heard();
        const QByteArray& samples = sound->clip->samples;
        if (p->stream_write(stream, samples.constData(), static_cast<size_t>(samples.size()), nullptr, 0,
                            PA_SEEK_RELATIVE) < 0) {
            self->finish(sound->ticket, false);
            return;
        }
        sound->drain = p->stream_drain(stream, &PulseSounds::onDrained, sound);
        if (sound->drain == nullptr) {
            self->finish(sound->ticket, false);
            return;
        }
        // Started: it now has its own length, and the deadline again, to end.
        const Ticket ticket = sound->ticket;
        sound->deadline = MainScheduler::system().after(sound->clip->length + startDeadline,
                                                        [self, ticket] { self->drop(ticket); });
        Q_EMIT self->soundStarted();
        break;
    }
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        // The server refused the stream or the connection ended: an answer, not a stall.
        self->finish(sound->ticket, false);
        break;
    default:
        break;
    }
}

void PulseSounds::onAbandoned(pa_stream* stream, void*) {
    const PulseLibrary* p = pulseLibrary();
    switch (p->stream_get_state(stream)) {
    case PA_STREAM_READY:
        p->stream_disconnect(stream);
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        p->stream_set_state_callback(stream, nullptr, nullptr);
        // libpulse holds the stream while its callback runs.
        p->stream_unref(stream);
        break;
    default:
        break;
    }
}

void PulseSounds::onDrained(pa_stream*, int success, void* raw) {
    auto* sound = static_cast<Sound*>(raw);
    // libpulse holds the operation while its callback runs; ours is given up here.
    pulseLibrary()->operation_unref(sound->drain);
    sound->drain = nullptr;
    sound->owner->finish(sound->ticket, success != 0);
}

void PulseSounds::finish(Ticket ticket, bool played) {
    auto found = sounds_.find(ticket);
    if (found == sounds_.end())
        return;
    std::unique_ptr<Sound> sound = std::move(found->second);
    sounds_.erase(found);
    const PulseLibrary* p = pulseLibrary();
    if (sound->drain != nullptr) {
        p->operation_cancel(sound->drain);
        p->operation_unref(sound->drain);
    }
    if (sound->stream != nullptr) {
        if (p->stream_get_state(sound->stream) == PA_STREAM_CREATING) {
            // Not yet answered, so it cannot be ended yet: it is ended when the server
            // answers (or the connection goes), and released then.
            p->stream_set_state_callback(sound->stream, &PulseSounds::onAbandoned, nullptr);
        } else {
            p->stream_set_state_callback(sound->stream, nullptr, nullptr);
            // Asks the server to end the stream; nothing waits for its answer.
            if (p->stream_get_state(sound->stream) == PA_STREAM_READY)
                p->stream_disconnect(sound->stream);
            p->stream_unref(sound->stream);
        }
    }
    if (sound->ended)
        sound->ended(played);
}

void PulseSounds::stop(Ticket ticket) {
    auto found = sounds_.find(ticket);
    if (found == sounds_.end())
        return;
    found->second->ended = nullptr;
    finish(ticket, false);
}

void PulseSounds::drop(Ticket ticket) {
    if (sounds_.find(ticket) == sounds_.end())
        return;
    if (!held_) {
        held_ = true;
        qWarning().noquote() << QStringLiteral(
            "KyroZand: a sound was dropped: the sound server did not answer in time; sounds are "
            "dropped until it answers again");
        probe();
    }
    finish(ticket, false);
    Q_EMIT soundDropped();
}

void PulseSounds::heard() {
    held_ = false;
}

void PulseSounds::probe() {
    pa_context* context = client_.readyContext();
    // Without a ready connection, the next one that becomes ready is the answer.
    if (context == nullptr || probe_ != nullptr)
        return;
    probe_ = pulseLibrary()->context_get_server_info(context, &PulseSounds::onProbe, this);
}

void PulseSounds::onProbe(pa_context*, const pa_server_info* info, void* raw) {
    auto* self = static_cast<PulseSounds*>(raw);
    self->releaseProbe();
    if (info != nullptr) {
        self->heard();
        return;
    }
    // The request timed out: ask again; each try waits as long as libpulse lets it.
    if (self->held_)
        self->probe();
}

void PulseSounds::releaseProbe() {
    if (probe_ == nullptr)
        return;
    pulseLibrary()->operation_unref(probe_);
    probe_ = nullptr;
}

} // namespace kyrozand
