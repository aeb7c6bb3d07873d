/*
 * Runs the media adapter program as child processes and turns what it prints into playback states
 * and cover images. One long-lived "stream" child is read on the event loop: start() spawns it,
 * readStream() cuts its output into lines, and deliver() decodes each for onTrackInfo. Commands
 * and covers each use a short-lived child, waited for on a one-thread pool so the event loop is
 * not blocked. stream_ marks the current stream: code that runs callbacks compares against it
 * afterwards, because a callback may stop or restart the stream.
 */
#include "Features/Media/MediaAdapterTransport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>

#include <poll.h>
#include <unistd.h>

#include "Features/Media/MediaAppDirectory.h"
#include "Features/Media/MediaArtworkImage.h"
#include "Support/ChildProcess.h"

namespace kyrozand {

using ChildProcess::Fd;

// One running stream child with its pipe, its process handle and the unfinished line. The
// notifiers are declared after the descriptors they watch, so they are destroyed before those are
// closed; keep that order.
struct MediaAdapterTransport::Stream {
    Fd output;
    Fd pidfd;
    std::unique_ptr<QSocketNotifier> outputNotifier;
    std::unique_ptr<QSocketNotifier> endNotifier;
    std::string buffer;
    bool discarding = false;
    bool outputClosed = false;
    bool reaped = false;

    // May be called from several ends of a stream's life, so the flag lets only the first call
    // through.
    void reap() {
        if (reaped || !pidfd.valid())
            return;
        reaped = true;
        (void)ChildProcess::reap(pidfd.get());
    }
};

namespace {

void logStream(const QString& text) {
    qWarning("Media stream: %s", qUtf8Printable(text));
}

void logCommand(const QString& text) {
    qWarning("Media command: %s", qUtf8Printable(text));
}

// The adapter needs the session bus and the runtime folder, nothing else of ours.
std::vector<std::string> adapterEnvironment() {
    std::vector<std::string> environment{"PATH=/usr/bin:/bin"};
    for (const char* key : {"HOME", "LANG", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "XDG_DATA_HOME",
                            "XDG_DATA_DIRS", "http_proxy", "https_proxy", "no_proxy"}) {
        // An unset variable is left out, while one set to nothing is passed on as empty.
        if (const char* value = std::getenv(key))
            environment.push_back(std::string(key) + "=" + value);
    }
    return environment;
}

// The executable comes first, as a program expects its own name there; the adapter's command word
// is therefore at index 1.
std::vector<std::string> argv(const QString& executable, const QStringList& arguments) {
    std::vector<std::string> list{QFile::encodeName(executable).toStdString()};
    for (const QString& argument : arguments)
        list.push_back(argument.toStdString());
    return list;
}

// Cuts `data` into lines on the stream's buffer: every byte is looked at once, so a
// line arriving in many small reads costs no more than one arriving whole.
void cutLines(std::string& buffer, bool& discarding, const char* data, std::size_t size,
              std::vector<std::string>& lines) {
    std::size_t at = 0;
    while (at < size) {
        const void* found = std::memchr(data + at, '\n', size - at);
        const std::size_t end =
            found ? static_cast<std::size_t>(static_cast<const char*>(found) - data) : size;
        // The rest of an overlong line is dropped up to its line feed, which may come several
        // reads later.
        if (discarding) {
            if (!found)
                return;
            discarding = false;
            at = end + 1;
            continue;
        }
        const std::size_t piece = end - at;
        // The line feed is not counted, so a line of exactly the maximum passes. Past it the whole
        // line goes, and the swap frees its memory too. If its line feed is already in this data,
        // reading goes on right after it; otherwise `discarding` carries the state to the next
        // call.
        if (buffer.size() + piece > MediaAdapterTransport::kMaximumLineBytes) {
            std::string().swap(buffer);
            discarding = found == nullptr;
            at = found ? end + 1 : size;
            continue;
        }
        // Without a line feed the piece waits for the next read: "ab\ncd" gives the line "ab" and
        // keeps "cd", and a following "e\n" gives "cde".
        buffer.append(data + at, piece);
        if (!found)
            return;
        lines.push_back(std::move(buffer));
        buffer.clear();
        at = end + 1;
    }
}

double nowUnixSeconds() {
    using namespace std::chrono;
    return static_cast<double>(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count()) /
           1e6;
}

std::optional<double> finiteNumber(const nlohmann::json& payload, const char* key) {
    const auto found = payload.find(key);
    if (found == payload.end() || !found->is_number())
        return std::nullopt;
    const double value = found->get<double>();
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<QString> text(const nlohmann::json& payload, const char* key) {
    const auto found = payload.find(key);
    if (found == payload.end() || !found->is_string())
        return std::nullopt;
    return QString::fromStdString(found->get_ref<const std::string&>());
}

// The adapter's mode number (1 off, 2 albums/one, 3 songs/all); whole numbers only.
long long adapterMode(const nlohmann::json& payload, const char* key) {
    // Whatever is not exactly 1, 2 or 3 counts as off: a missing key, 2.5 and 4 all give 1.
    const std::optional<double> value = finiteNumber(payload, key);
    if (!value || std::trunc(*value) != *value)
        return 1;
    return *value >= 1 && *value <= 3 ? static_cast<long long>(*value) : 1;
}

} // namespace

MediaAdapterTransport::MediaAdapterTransport(QString executable, QObject* parent)
    : QObject(parent), executable_(std::move(executable)), commands_(std::make_unique<QThreadPool>()),
      closing_(std::make_shared<bool>(false)) {
    ChildProcess::ignoreBrokenPipes();
    // With a single thread, commands run one after another in the order they were sent. Covers
    // have their own pool, so a slow download does not hold up a command.
    commands_->setMaxThreadCount(1);
    // An idle program keeps no thread for commands.
    commands_->setExpiryTimeout(2000);
    artwork_ = std::make_unique<QThreadPool>();
    artwork_->setMaxThreadCount(1);
    artwork_->setExpiryTimeout(2000);
}

// The flag is set first, so that queued work returns at once and a cover being read is given up;
// only then are the pools waited for. A command already running is not cut short and can hold this
// up until its time limit.
MediaAdapterTransport::~MediaAdapterTransport() {
    *closing_ = true;
    if (auto stream = std::exchange(stream_, nullptr)) {
        ChildProcess::sendSignal(stream->pidfd.get(), SIGKILL);
        stream->reap();
    }
    commands_->waitForDone();
    artwork_->waitForDone();
}

QString MediaAdapterTransport::installedAdapterPath() {
    // For a program in /usr/bin this gives /usr/libexec/kyrozand/kyrozand-media-adapter.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../libexec/kyrozand/kyrozand-media-adapter"));
}

// Looks at the file system on each call, so an adapter installed or removed while the program runs
// is noticed.
bool MediaAdapterTransport::isAvailable() const {
    const QFileInfo info(executable_);
    return !executable_.isEmpty() && info.isFile() && info.isExecutable();
}

// Does nothing while a stream is running. A failed start is only logged: stream_ stays empty and
// onTerminated is not called.
void MediaAdapterTransport::start() {
    if (stream_ || !isAvailable())
        return;
    ChildProcess::Pipe pipe;
    if (!pipe.open()) {
        logStream(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    ChildProcess::SpawnRequest request;
    request.executable = QFile::encodeName(executable_).toStdString();
    request.arguments = argv(executable_, {QStringLiteral("stream"), QStringLiteral("--no-diff"),
                                           QStringLiteral("--micros"), QStringLiteral("--debounce=100")});
    request.environment = adapterEnvironment();
    request.standardOutput = pipe.write.get();
    request.newSession = true;
    const pid_t pid = ChildProcess::spawn(request);
    if (pid < 0) {
        logStream(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    const int pidfd = ChildProcess::openPidfd(pid);
    if (pidfd < 0) {
        logStream(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    // Our copy of the write end must be closed, or the read end would never report end of output
    // after the adapter has gone.
    pipe.write.reset();
    auto stream = std::make_shared<Stream>();
    stream->output = std::move(pipe.read);
    stream->pidfd = Fd(pidfd);
    // readStream() reads until nothing is left; on a blocking pipe that last read would stall the
    // event loop.
    ChildProcess::setNonBlocking(stream->output.get());
    stream->outputNotifier = std::make_unique<QSocketNotifier>(stream->output.get(), QSocketNotifier::Read);
    stream->endNotifier = std::make_unique<QSocketNotifier>(stream->pidfd.get(), QSocketNotifier::Read);
    // The stream owns the notifiers and they own these connections, so a strong pointer here would
    // keep the stream alive for good. The lock holds it for the length of one call.
    std::weak_ptr<Stream> weak = stream;
    connect(stream->outputNotifier.get(), &QSocketNotifier::activated, this, [this, weak] {
        if (auto s = weak.lock())
            (void)readStream(s);
    });
    connect(stream->endNotifier.get(), &QSocketNotifier::activated, this, [this, weak] {
        if (auto s = weak.lock())
            streamEnded(s);
    });
    stream_ = std::move(stream);
}

// Returns whether any bytes came, which tells streamEnded() if another round is worthwhile.
bool MediaAdapterTransport::readStream(const std::shared_ptr<Stream>& stream) {
    if (stream->outputClosed)
        return false;
    bool readSome = false;
    std::vector<std::string> lines;
    // A pipe hands over at most its capacity (64 KiB) in one read. The buffer is left
    // unfilled so that only the pages a read wrote into stay resident: it lives as long as
    // the thread, and the adapter's lines are mostly short.
    constexpr std::size_t chunkSize = 64 * 1024;
    static thread_local const std::unique_ptr<char[]> chunk =
        std::make_unique_for_overwrite<char[]>(chunkSize);
    // Now and then the event loop gets its turn, however fast the adapter writes.
    std::size_t budget = 2 * kMaximumLineBytes;
    while (budget > 0) {
        const ssize_t n = ::read(stream->output.get(), chunk.get(), chunkSize);
        if (n > 0) {
            readSome = true;
            cutLines(stream->buffer, stream->discarding, chunk.get(), static_cast<std::size_t>(n), lines);
            // The budget is unsigned, so it is lowered by no more than what is left. Data beyond
            // it stays in the pipe, and the notifier fires again for it.
            budget -= std::min<std::size_t>(budget, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A read error other than "nothing there yet" is treated like end of output.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            // End of output: what is left after the last line feed is never a line.
            stream->outputClosed = true;
            // A pipe at its end stays readable, so the notifier would fire without pause.
            stream->outputNotifier->setEnabled(false);
            std::string().swap(stream->buffer);
        }
        break;
    }
    // Callbacks run only after reading is done and the stream's fields are settled, since they may
    // call stop() or start().
    deliver(stream, std::move(lines));
    return readSome;
}

void MediaAdapterTransport::deliver(const std::shared_ptr<Stream>& stream, std::vector<std::string> lines) {
    for (const std::string& line : lines) {
        // A callback may stop or restart the stream; lines of an old one go nowhere.
        if (stream_ != stream || !onTrackInfo)
            return;
        // A line that does not decode is still reported, as an empty optional.
        onTrackInfo(decode(line));
    }
}

void MediaAdapterTransport::streamEnded(const std::shared_ptr<Stream>& stream) {
    // The handle of an ended process stays readable, so this would otherwise be called again and
    // again.
    stream->endNotifier->setEnabled(false);
    // Lines the adapter wrote before it ended still count.
    while (!stream->outputClosed && stream_ == stream) {
        if (!readStream(stream))
            break; // nothing more, yet open: a descendant holds the pipe, do not wait for it
    }
    // Done even if a callback has stopped the stream meanwhile, as the process has ended either
    // way; retire() then finds it already reaped.
    stream->reap();
    if (stream_ != stream)
        return;
    // Cleared before the callback, so that onTerminated may call start() straight away.
    stream_.reset();
    if (onTerminated)
        onTerminated();
}

// Returns without waiting for the process. Since stream_ is emptied first, lines not yet delivered
// are dropped, a new start() is possible at once, and onTerminated is not called for a stop that
// was asked for.
void MediaAdapterTransport::stop() {
    std::shared_ptr<Stream> stream = std::exchange(stream_, nullptr);
    if (!stream)
        return;
    stream->outputNotifier->setEnabled(false);
    ChildProcess::sendSignal(stream->pidfd.get(), SIGTERM);
    retire(std::move(stream));
}

void MediaAdapterTransport::retire(std::shared_ptr<Stream> stream) {
    // The stopped process is reaped when it has gone; one that ignores the request is
    // killed a second later.
    stream->endNotifier->disconnect(this);
    // streamEnded() may have switched the notifier off before a callback led here; without this
    // the handler below would not run.
    stream->endNotifier->setEnabled(true);
    auto* killer = new QTimer(this);
    killer->setSingleShot(true);
    // The timer's copy of the stream keeps the process handle open for as long as the signal may
    // still be sent.
    connect(killer, &QTimer::timeout, this,
            [stream] { ChildProcess::sendSignal(stream->pidfd.get(), SIGKILL); });
    // Nothing else owns a stopped stream, so this handler holds it: the stream owns the notifier,
    // whose connection owns the stream. The disconnect at the end breaks that circle.
    connect(stream->endNotifier.get(), &QSocketNotifier::activated, this, [stream, killer] {
        stream->endNotifier->setEnabled(false);
        stream->reap();
        // Removing the timer cancels the pending kill and releases its copy of the stream.
        killer->deleteLater();
        // The notifier that is running now must outlive this call: the stream goes on
        // the next turn, after the connection that holds it is dropped.
        QTimer::singleShot(0, killer, [keep = stream] {});
        stream->endNotifier->disconnect();
    });
    killer->start(1000);
}

// Translates the program's command text into the adapter's arguments, or returns nothing for text
// it does not know. The six plain commands need no number; the others need exactly one.
std::optional<QStringList> MediaAdapterTransport::adapterArguments(const QString& command) {
    const QStringList words = command.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return std::nullopt;
    // The position in this list is the number sent to the adapter, so the order must not change:
    // "next_track" becomes "send 4".
    static const QStringList sends{
        QStringLiteral("play"), QStringLiteral("pause"),      QStringLiteral("toggle_play_pause"),
        QStringLiteral("stop"), QStringLiteral("next_track"), QStringLiteral("previous_track")};
    if (const qsizetype index = sends.indexOf(words.front()); index >= 0)
        return QStringList{QStringLiteral("send"), QString::number(index)};
    if (words.size() != 2)
        return std::nullopt;
    bool ok = false;
    // Text such as "inf" or "nan" also converts to a number, hence the finite check.
    const double number = words[1].toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    if (words.front() == QLatin1String("set_time")) {
        // Seconds become whole microseconds, and a negative time becomes the start: 12.5 gives
        // 12500000, -3 gives 0.
        const double micros = std::trunc(std::max(number, 0.0) * 1e6);
        // A position past what 64-bit microseconds hold is no position at all.
        if (!(micros < 9223372036854775808.0))
            return std::nullopt;
        return QStringList{QStringLiteral("seek"), QString::number(static_cast<qint64>(micros))};
    }
    const double n = std::trunc(number);
    // The two sides number the modes differently, and shuffle and repeat differ from each other:
    // shuffle 1 becomes 3 (songs) and 2 stays 2 (albums), while repeat 1 becomes 2 (one) and 2
    // becomes 3 (all). Other numbers turn the mode off.
    if (words.front() == QLatin1String("set_shuffle_mode"))
        return QStringList{QStringLiteral("shuffle"), QString::number(n == 1 ? 3 : n == 2 ? 2 : 1)};
    if (words.front() == QLatin1String("set_repeat_mode"))
        return QStringList{QStringLiteral("repeat"), QString::number(n == 1 ? 2 : n == 2 ? 3 : 1)};
    return std::nullopt;
}

// Returns at once; an unknown command is dropped without a message. The work runs on the pool's
// thread, so it gets its own copies of the arguments, the environment and the time limit instead
// of reaching into this object.
void MediaAdapterTransport::send(const QString& command) {
    if (!isAvailable())
        return;
    const std::optional<QStringList> arguments = adapterArguments(command);
    if (!arguments)
        return;
    commands_->start([limit = commandTimeLimit_, closing = closing_, list = argv(executable_, *arguments),
                      environment = adapterEnvironment()] {
        // Commands still queued when the program closes are not started.
        if (*closing)
            return;
        ChildProcess::SpawnRequest request;
        request.executable = list.front();
        request.arguments = list;
        request.environment = environment;
        request.newSession = true;
        const pid_t pid = ChildProcess::spawn(request);
        if (pid < 0) {
            logCommand(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        Fd pidfd(ChildProcess::openPidfd(pid));
        if (!pidfd.valid()) {
            logCommand(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        // The steady clock keeps the limit right when the system time is changed.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            // Rounded up, so that a remaining 0.4 ms waits 1 ms rather than counting as run out.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd ended{pidfd.get(), POLLIN, 0};
            // The handle becomes readable when the process ends. An interrupted wait starts over
            // with only the time still left, so interruptions do not extend the limit.
            const int ready = left.count() > 0 ? poll(&ended, 1, static_cast<int>(left.count())) : 0;
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready == 0) {
                logCommand(QStringLiteral("%1 did not end within %2 ms and was stopped.")
                               .arg(QString::fromStdString(list[1]))
                               .arg(limit.count()));
                ChildProcess::sendSignal(pidfd.get(), SIGKILL);
            }
            break;
        }
        (void)ChildProcess::reap(pidfd.get());
    });
}

namespace {

// One line of Base64 from the adapter's `artwork` command, read until the child ends,
// the time limit passes or the program closes; nothing once more came than a cover can be.
std::optional<std::string> readArtworkLine(const std::vector<std::string>& list,
                                           const std::vector<std::string>& environment,
                                           std::chrono::milliseconds limit,
                                           const std::shared_ptr<bool>& closing) {
    // Base64 turns each started group of 3 bytes into 4 characters. A 4 MiB cover of 4194304 bytes
    // makes 1398102 groups, so 5592408 characters, plus one for the line feed.
    constexpr std::size_t kMaximumLine = (4 * 1024 * 1024 + 2) / 3 * 4 + 1;
    ChildProcess::Pipe pipe;
    if (!pipe.open())
        return std::nullopt;
    ChildProcess::SpawnRequest request;
    request.executable = list.front();
    request.arguments = list;
    request.environment = environment;
    request.standardOutput = pipe.write.get();
    request.newSession = true;
    const pid_t pid = ChildProcess::spawn(request);
    if (pid < 0)
        return std::nullopt;
    Fd pidfd(ChildProcess::openPidfd(pid));
    if (!pidfd.valid())
        return std::nullopt;
    // As in start(), end of output is seen only once our own write end is closed.
    pipe.write.reset();
    std::string line;
    bool complete = false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char chunk[65536];
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || *closing)
            break;
        // Short waits, so a closing program is not held up for the whole limit.
        pollfd readable{pipe.read.get(), POLLIN, 0};
        const int ready = poll(&readable, 1, static_cast<int>(std::min<long long>(left.count(), 200)));
        if (ready < 0 && errno != EINTR)
            break;
        // A wait that ran out and one that was interrupted both go back to the checks of the
        // deadline and the closing flag.
        if (ready <= 0)
            continue;
        const ssize_t n = ::read(pipe.read.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The closing line feed shows that the adapter finished writing; output that breaks
            // off earlier is rejected rather than decoded in part.
            complete = !line.empty() && line.back() == '\n';
            break;
        }
        line.append(chunk, static_cast<std::size_t>(n));
        if (line.size() > kMaximumLine)
            break;
    }
    // Reached on each way out of the loop, as the child may still be running after a timeout, an
    // oversized line or even a closed output.
    ChildProcess::sendSignal(pidfd.get(), SIGKILL);
    (void)ChildProcess::reap(pidfd.get());
    if (!complete)
        return std::nullopt;
    line.pop_back();
    return line;
}

} // namespace

// `done` runs later on this object's thread, not from inside this call, and gets null when there
// is no cover. It is not called at all once the transport is closing.
void MediaAdapterTransport::fetchArtwork(const QUrl& url,
                                         std::function<void(std::shared_ptr<const QImage>)> done) {
    if (!isAvailable() || !url.isValid()) {
        QMetaObject::invokeMethod(
            this, [done = std::move(done)] { done(nullptr); }, Qt::QueuedConnection);
        return;
    }
    // The download and the image decoding both happen on the pool's thread; only the finished
    // image goes back to the event loop.
    artwork_->start([guard = QPointer<MediaAdapterTransport>(this), closing = closing_,
                     list = argv(executable_, {QStringLiteral("artwork"), url.toString(QUrl::FullyEncoded)}),
                     environment = adapterEnvironment(), done = std::move(done)]() mutable {
        std::shared_ptr<const QImage> image;
        if (const auto line = readArtworkLine(list, environment, kArtworkTimeLimit, closing);
            line && !line->empty())
            image = MediaArtworkImage::decodeBase64(*line);
        if (*closing)
            return;
        QMetaObject::invokeMethod(
            guard.data(),
            [guard, image = std::move(image), done = std::move(done)] {
                if (guard)
                    done(image);
            },
            Qt::QueuedConnection);
    });
}

// Blocks the caller until every queued command has ended or hit its time limit; covers are not
// waited for.
void MediaAdapterTransport::waitForCommands() {
    commands_->waitForDone();
}

std::optional<MediaPlaybackState> MediaAdapterTransport::decode(std::string_view line) {
    // With exceptions turned off, broken JSON comes back as a discarded value, which the next
    // check catches.
    const nlohmann::json document = nlohmann::json::parse(line, nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return std::nullopt;
    const auto payload = document.find("payload");
    if (payload == document.end() || !payload->is_object())
        return std::nullopt;
    // A title is the one field that must be there, though it may be empty; the others fall back to
    // defaults.
    const std::optional<QString> title = text(*payload, "title");
    if (!title)
        return std::nullopt;
    MediaPlaybackState state;
    state.title = *title;
    state.artist = text(*payload, "artist").value_or(QString());
    state.album = text(*payload, "album").value_or(QString());
    const auto playing = payload->find("playing");
    // The type is checked first because converting a value that is not a boolean would throw.
    state.isPlaying = playing != payload->end() && playing->is_boolean() && playing->get<bool>();
    if (const auto identifier = text(*payload, "bundleIdentifier")) {
        // Kept even when the directory does not know the application; only its name is then
        // missing.
        state.bundleIdentifier = identifier;
        if (const auto entry = MediaAppDirectory::lookup(*identifier))
            state.appName = entry->name;
    }
    if (const auto artwork = payload->find("artworkData"); artwork != payload->end() && artwork->is_string())
        state.artworkImage = MediaArtworkImage::decodeBase64(artwork->get_ref<const std::string&>());
    // Microseconds become seconds: 215000000 gives 215.0.
    state.duration = finiteNumber(*payload, "durationMicros").value_or(0) / 1e6;
    state.elapsed = finiteNumber(*payload, "elapsedTimeMicros").value_or(0) / 1e6;
    const std::optional<double> timestamp = finiteNumber(*payload, "timestampEpochMicros");
    // Without a time from the adapter, the moment of decoding stands in.
    state.timestamp = timestamp ? *timestamp / 1e6 : nowUnixSeconds();
    // A missing rate follows the playing flag: 1 while playing, 0 otherwise.
    state.playbackRate = finiteNumber(*payload, "playbackRate").value_or(state.isPlaying ? 1.0 : 0.0);
    switch (adapterMode(*payload, "shuffleMode")) {
    case 2:
        state.shuffleMode = MediaPlaybackState::ShuffleMode::albums;
        break;
    case 3:
        state.shuffleMode = MediaPlaybackState::ShuffleMode::songs;
        break;
    default:
        state.shuffleMode = MediaPlaybackState::ShuffleMode::off;
    }
    switch (adapterMode(*payload, "repeatMode")) {
    case 2:
        state.repeatMode = MediaPlaybackState::RepeatMode::one;
        break;
    case 3:
        state.repeatMode = MediaPlaybackState::RepeatMode::all;
        break;
    default:
        state.repeatMode = MediaPlaybackState::RepeatMode::off;
    }
    return state;
}

} // namespace kyrozand
