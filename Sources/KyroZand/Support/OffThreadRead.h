#pragma once

// Reading that would hold the main thread, done on a thread of its own: a store's file
// read and decoded at start, a long note's characters counted. The outcome is handed to
// its owner on the thread that started the reading, on a later turn of that thread's
// event loop.
//
// A quit never waits for a reading: the thread is outside work (QuitRequest), so the
// program may end while it still reads, and does not end under it. A thread that
// cannot start (the user's thread limit) is logged, and the reading runs on the next
// turn of the asking thread instead, as it did before. A reading destroyed before its
// outcome arrives never calls its owner. `finish()` takes the outcome at once, waiting
// for the thread: for a quit with changes made while a store's file was read, which can
// only be saved together with what the file holds.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kyrozand {

class OffThreadRead final {
public:
    // `read` runs on the reading's thread and must not throw; `take` gets its outcome on
    // this thread, once. `what` names what is read, in the log.
    template <class Outcome>
    OffThreadRead(QString what, std::function<Outcome()> read, std::function<void(Outcome)> take)
        : what_(std::move(what)) {
        auto outcome = std::make_shared<std::optional<Outcome>>();
        start([outcome, read = std::move(read)] { outcome->emplace(read()); },
              [outcome, take = std::move(take)] { take(std::move(**outcome)); });
    }
    // An outcome still on its way is dropped; the thread reads on and tells nobody.
    ~OffThreadRead();

    OffThreadRead(const OffThreadRead&) = delete;
    OffThreadRead& operator=(const OffThreadRead&) = delete;

    // The outcome has not been handed over yet.
    [[nodiscard]] bool pending() const { return pending_; }
    // Hands the outcome over now: waits for the thread, which has started, or reads here
    // when none could start. The owner may destroy the reading from `take`.
    void finish();

    // For tests: runs on each reading's thread before it reads (readings made after).
    static void setBeforeEachRead(std::function<void()> hook);

private:
    struct Shared;
    void start(std::function<void()> read, std::function<void()> take);

    QString what_;
    std::shared_ptr<Shared> shared_;
    // Where the thread posts that it is done; it goes with the reading, and a post still
    // waiting for it with it.
    std::unique_ptr<QObject> mailbox_;
    // Kept here only when no thread took it.
    std::function<void()> read_;
    std::function<void()> take_;
    bool threaded_ = false;
    bool pending_ = true;
};

} // namespace kyrozand
