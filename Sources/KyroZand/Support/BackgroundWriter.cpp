#include "Support/BackgroundWriter.h"

#include "Support/DescriptorReserve.h"

#include <QDebug>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace kyrozand {

namespace {

constexpr std::chrono::milliseconds kFirstShortageWait{1000};
constexpr std::chrono::milliseconds kLongestShortageWait{30000};

} // namespace

// What the writer shares with its threads. `turn` is held for a whole write, so writes
// land one at a time; `newest` is the newest write made, landed or failed, so an older
// copy that comes to its turn late is dropped rather than written after it (also while
// the process ends after a last write that failed). `owner` is the
// writer while it takes outcomes, and nothing once it has gone or been stopped: a
// thread posts under `ownerLock`, so it never posts to a writer being destroyed.
struct BackgroundWriter::Shared {
    std::mutex turn;
    std::uint64_t newest = 0;
    std::mutex ownerLock;
    BackgroundWriter* owner = nullptr;
};

struct BackgroundWriter::Written {
    std::uint64_t serial = 0;
    Outcome outcome;
    bool landed = false;
};

BackgroundWriter::BackgroundWriter(QString what, Snapshot snapshot, Settled settled, QObject* parent)
    : QObject(parent), what_(std::move(what)), snapshot_(std::move(snapshot)), settled_(std::move(settled)),
      shared_(std::make_shared<Shared>()), shortageWait_(kFirstShortageWait) {
    shared_->owner = this;
}

BackgroundWriter::~BackgroundWriter() {
    stop();
}

void BackgroundWriter::stop() {
    stopped_ = true;
    if (shortageRetry_)
        shortageRetry_->stop();
    writeWaiting_ = false;
    const std::lock_guard lock(shared_->ownerLock);
    shared_->owner = nullptr;
}

void BackgroundWriter::writeLater() {
    if (writing_ && !stopped_) {
        // One write at a time: this one follows with whatever the store holds then.
        writeWaiting_ = true;
        return;
    }
    std::optional<Copy> copy = snapshot_();
    if (!copy)
        return;
    if (stopped_) {
        // From the last write on, no copy is left to a thread while the process ends.
        writeNow(*copy);
        return;
    }
    // Shared with the thread, so that the copy is still here when none can start.
    auto job = std::make_shared<Copy>(std::move(*copy));
    const std::uint64_t serial = ++nextSerial_;
    try {
        std::thread([shared = shared_, job, serial, before = beforeEachWrite_] {
            if (before)
                before();
            Written written{serial, {std::nullopt, job->changes, false}, false};
            {
                const std::lock_guard turn(shared->turn);
                if (serial > shared->newest) {
                    shared->newest = serial;
                    written.outcome = made(job->write, job->changes);
                    written.landed = !written.outcome.error;
                }
            }
            const std::lock_guard lock(shared->ownerLock);
            if (BackgroundWriter* owner = shared->owner)
                QMetaObject::invokeMethod(
                    owner, [owner, written] { owner->ended(written); }, Qt::QueuedConnection);
        }).detach();
        writing_ = true;
    } catch (const std::system_error& e) {
        // No thread could be made (the user's thread limit): the copy is not lost, it is
        // written here.
        qWarning().noquote() << QStringLiteral(
                                    "KyroZand: could not start a thread to save %1 (%2); saving on "
                                    "the main thread")
                                    .arg(what_, QString::fromLocal8Bit(e.what()));
        writeNow(*job);
    }
}

void BackgroundWriter::writeNow(const Copy& copy) {
    // The store's newest copy is written here: a write that waited for its turn is no
    // longer wanted.
    writeWaiting_ = false;
    const std::uint64_t serial = ++nextSerial_;
    Outcome outcome;
    {
        // After a write in progress has landed, and before any older one still waiting.
        const std::lock_guard turn(shared_->turn);
        shared_->newest = serial;
        outcome = made(copy.write, copy.changes);
    }
    settle(serial, outcome);
}

BackgroundWriter::Outcome BackgroundWriter::made(const Write& write, std::uint64_t changes) {
    DescriptorReserve::forgetShortSaves();
    Outcome outcome{write(), changes, false};
    outcome.shortOfDescriptors = outcome.error && DescriptorReserve::shortSaveSeen();
    return outcome;
}

void BackgroundWriter::ended(const Written& written) {
    writing_ = false;
    // A copy dropped for a newer one on disk tells nothing; nor does an outcome older
    // than one already told (a write made here meanwhile).
    if (written.serial > settledSerial_ && (written.landed || written.outcome.error))
        settle(written.serial, written.outcome);
    if (std::exchange(writeWaiting_, false))
        writeLater();
    Q_EMIT writeEnded();
}

void BackgroundWriter::settle(std::uint64_t serial, const Outcome& outcome) {
    settledSerial_ = serial;
    if (!outcome.error)
        shortageWait_ = kFirstShortageWait;
    else if (outcome.shortOfDescriptors && !stopped_) {
        // Not lost: descriptors come free again (a connection ends, a file closes), and
        // the store's copy of that moment is written then.
        if (!shortageRetry_) {
            shortageRetry_ = new QTimer(this);
            shortageRetry_->setSingleShot(true);
            connect(shortageRetry_, &QTimer::timeout, this, [this] {
                if (!stopped_)
                    writeLater();
            });
        }
        qWarning().noquote() << QStringLiteral("KyroZand: %1 will be saved again in %2 s")
                                    .arg(what_)
                                    .arg(shortageWait_.count() / 1000);
        shortageRetry_->start(shortageWait_);
        shortageWait_ = std::min(shortageWait_ * 2, kLongestShortageWait);
    }
    settled_(outcome);
}

} // namespace kyrozand
