#pragma once

// A store's file written on a thread of its own, so that a slow disk (a write's fsync
// can take seconds) never holds the main thread. The store hands over a copy of what
// it holds and how many changes that copy includes; the copy is laid out and written
// on the thread, and the outcome comes back to the store on the main thread.
//
// Writes land one at a time and newest last: a write asked for while one is on its way
// follows it, with the store's copy of that moment; a write made here (at quit, or for
// a reveal) waits for the write in progress to land, and an older copy that comes to
// its turn after it is dropped rather than written over it. An outcome older than one
// already told tells nothing.
//
// A thread that cannot start (the user's thread limit) is logged and the copy is
// written here at once, as it always could be. A quit does not leave the newest copy to
// a thread: the store's last write is made here with `writeNow()`, after which `stop()`
// ends every report, so a thread that finishes while the process ends tells nobody. A
// thread that outlives the store touches only what it shares with it.

#include <QObject>
#include <QString>

class QTimer;

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace kyrozand {

class BackgroundWriter final : public QObject {
    Q_OBJECT
public:
    // Lays out and writes one copy; the error, or nothing. Runs on the writing thread or
    // on the main thread, always one at a time.
    using Write = std::function<std::optional<QString>()>;
    // A copy of the store, and how many of its changes the copy includes.
    struct Copy {
        Write write;
        std::uint64_t changes = 0;
    };
    // The copy to write now, or nothing when there is nothing to write (the store is
    // clean, or may not write; it says why itself).
    using Snapshot = std::function<std::optional<Copy>()>;
    struct Outcome {
        std::optional<QString> error;
        std::uint64_t changes = 0;
        // The error is the process's want of file descriptors: the write is made
        // again a while later, without anyone asking.
        bool shortOfDescriptors = false;
    };
    // An outcome newer than any told before, on the main thread.
    using Settled = std::function<void(const Outcome&)>;

    // `what` names what is written, in the log ("the settings").
    BackgroundWriter(QString what, Snapshot snapshot, Settled settled, QObject* parent = nullptr);
    // A write still on its way finishes on its own and tells nobody.
    ~BackgroundWriter() override;

    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;

    // Writes the store's snapshot on a thread of its own; while a write is on its way,
    // once more when it ends, with the snapshot of that moment.
    void writeLater();
    // Writes `copy` here, now, after a write in progress has landed; `settled` has been
    // told before this returns. A write asked for meanwhile is no longer wanted.
    void writeNow(const Copy& copy);
    // Nothing that lands from now on is told: the store's last write has been made.
    // Every later write is made here, at once.
    void stop();

    // A write is on its way on a thread of its own.
    [[nodiscard]] bool writing() const { return writing_; }
    // For tests: runs on each writing thread before it writes (writes started after).
    void setBeforeEachWrite(std::function<void()> hook) { beforeEachWrite_ = std::move(hook); }

Q_SIGNALS:
    // A write on its own thread has ended (landed, failed or found a newer one on disk)
    // and its outcome is taken.
    void writeEnded();

private:
    struct Shared;
    struct Written;
    void ended(const Written& written);
    void settle(std::uint64_t serial, const Outcome& outcome);
    static Outcome made(const Write& write, std::uint64_t changes);

    QString what_;
    Snapshot snapshot_;
    Settled settled_;
    // Shared with the writing threads, which may outlive the writer.
    std::shared_ptr<Shared> shared_;
    // Numbers the writes in the order their copies were taken.
    std::uint64_t nextSerial_ = 0;
    // The newest write whose outcome has been told.
    std::uint64_t settledSerial_ = 0;
    bool writing_ = false;
    bool writeWaiting_ = false;
    bool stopped_ = false;
    std::function<void()> beforeEachWrite_;
    // Writes that failed for want of descriptors are made again after this long,
    // doubled at each such failure up to a limit, and back to the start at a landing.
    std::chrono::milliseconds shortageWait_;
    QTimer* shortageRetry_ = nullptr;
};

} // namespace kyrozand
