#include "Support/OffThreadRead.h"

#include <QDebug>
#include <QObject>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "Support/QuitRequest.h"

namespace kyrozand {

namespace {
std::function<void()> beforeEachRead;
} // namespace

// What the reading's thread shares with its owner. `mailbox` is the reading's while it
// waits for the outcome, and nothing once the reading has gone: the thread posts under
// `lock`, so it never posts to a mailbox being destroyed.
struct OffThreadRead::Shared {
    std::mutex lock;
    std::condition_variable ended;
    bool read = false;
    QObject* mailbox = nullptr;
};

void OffThreadRead::start(std::function<void()> read, std::function<void()> take) {
    shared_ = std::make_shared<Shared>();
    mailbox_ = std::make_unique<QObject>();
    shared_->mailbox = mailbox_.get();
    take_ = std::move(take);
    // Entered here, before the thread exists, so that an end of the run that comes
    // before the thread's first step already sees it.
    if (QuitRequest::enterOutsideWork()) {
        try {
            std::thread([shared = shared_, read, before = beforeEachRead, self = this] {
                if (before)
                    before();
                read();
                const std::lock_guard guard(shared->lock);
                shared->read = true;
                shared->ended.notify_all();
                if (shared->mailbox != nullptr)
                    QMetaObject::invokeMethod(
                        shared->mailbox, [self] { self->finish(); }, Qt::QueuedConnection);
                // The last use of anything the end of the process tears down.
                QuitRequest::leaveOutsideWork();
            }).detach();
            threaded_ = true;
            return;
        } catch (const std::system_error& e) {
            QuitRequest::leaveOutsideWork();
            qWarning().noquote() << QStringLiteral("KyroZand: could not start a thread to read %1 (%2); "
                                                   "reading it on the main thread")
                                        .arg(what_, QString::fromLocal8Bit(e.what()));
        }
    }
    read_ = std::move(read);
    QMetaObject::invokeMethod(
        mailbox_.get(), [this] { finish(); }, Qt::QueuedConnection);
}

OffThreadRead::~OffThreadRead() {
    {
        const std::lock_guard guard(shared_->lock);
        shared_->mailbox = nullptr;
    }
    mailbox_.reset();
}

void OffThreadRead::setBeforeEachRead(std::function<void()> hook) {
    beforeEachRead = std::move(hook);
}

void OffThreadRead::finish() {
    if (!pending_)
        return;
    if (threaded_) {
        std::unique_lock guard(shared_->lock);
        shared_->ended.wait(guard, [this] { return shared_->read; });
    } else if (read_) {
        std::exchange(read_, nullptr)();
    }
    pending_ = false;
    // Last: the store may let the load go from here.
    const std::function<void()> take = std::exchange(take_, nullptr);
    take();
}

} // namespace kyrozand
