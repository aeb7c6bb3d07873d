#pragma once

// The one way to the media adapter (kyrozand-media-adapter in libexec): a long-running
// stream process that writes one JSON state per line, and one short process per
// command, run one after another off the main thread.

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "Features/Media/MediaPlaybackState.h"

class QThreadPool;
class QUrl;

namespace kyrozand {

class MediaAdapterTransport final : public QObject {
    Q_OBJECT
public:
    // A line longer than this (artwork is at most 4 MiB, Base64 grows it by a third) is
    // dropped up to its line feed.
    static constexpr std::size_t kMaximumLineBytes = 8 * 1024 * 1024;
    // A command that has not ended by then is killed, so the next one can run.
    static constexpr std::chrono::milliseconds kCommandTimeLimit{5000};

    explicit MediaAdapterTransport(QString executable = installedAdapterPath(), QObject* parent = nullptr);
    ~MediaAdapterTransport() override;

    // Main thread, once per line of the current stream: the decoded state, or none.
    std::function<void(std::optional<MediaPlaybackState>)> onTrackInfo;
    // Main thread: the current stream process ended by itself.
    std::function<void()> onTerminated;

    void start();
    // Ends the stream without reporting its end.
    void stop();
    // Queues one text command ("toggle_play_pause", "set_time 12.5", …); never blocks.
    void send(const QString& command);

    [[nodiscard]] bool isStreaming() const { return stream_ != nullptr; }
    [[nodiscard]] bool isAvailable() const;
    [[nodiscard]] const QString& executable() const { return executable_; }
    void setCommandTimeLimit(std::chrono::milliseconds limit) { commandTimeLimit_ = limit; }

    [[nodiscard]] static QString installedAdapterPath();
    // The adapter arguments of a text command; nothing for a command it does not know.
    [[nodiscard]] static std::optional<QStringList> adapterArguments(const QString& command);
    [[nodiscard]] static std::optional<MediaPlaybackState> decode(std::string_view line);
    // The adapter fetches the cover `url` names (http(s) or a regular local file, 4 MiB,
    // 5 s, status 200) and it is decoded off the main thread; `done` gets it, or nothing,
    // on the main thread. A fetch that has not ended within kArtworkTimeLimit is killed.
    void fetchArtwork(const QUrl& url, std::function<void(std::shared_ptr<const QImage>)> done);
    static constexpr std::chrono::milliseconds kArtworkTimeLimit{6000};
    // Waits until every queued command has run (tests, quitting).
    void waitForCommands();

private:
    struct Stream;
    // Reads what is there and delivers its lines; whether any bytes came.
    bool readStream(const std::shared_ptr<Stream>& stream);
    void streamEnded(const std::shared_ptr<Stream>& stream);
    void deliver(const std::shared_ptr<Stream>& stream, std::vector<std::string> lines);
    void retire(std::shared_ptr<Stream> stream);

    QString executable_;
    std::shared_ptr<Stream> stream_;
    std::unique_ptr<QThreadPool> commands_;
    // Covers wait for no command, and no command for a cover.
    std::unique_ptr<QThreadPool> artwork_;
    std::shared_ptr<bool> closing_;
    std::chrono::milliseconds commandTimeLimit_ = kCommandTimeLimit;
};

} // namespace kyrozand
