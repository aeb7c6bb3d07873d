/*
 * Runs work once after a delay on a coarse QTimer. The returned handle owns the wait: destroying
 * it cancels work that has not started.
 */
#include "Features/Timers/CoarseScheduler.h"

#include <QPointer>
#include <QTimer>

namespace kyrozand {
namespace {

class CoarseWork final : public ScheduledWork {
public:
    CoarseWork(std::chrono::milliseconds delay, std::function<void()> work) : timer_(new QTimer) {
        timer_->setSingleShot(true);
        timer_->setTimerType(Qt::CoarseTimer);
        QObject::connect(timer_.data(), &QTimer::timeout, timer_.data(), std::move(work));
        timer_->start(delay);
    }
    ~CoarseWork() override {
        if (timer_) {
            timer_->stop();
            // Cuts the connection at once, since the timer itself lives on until the event loop
            // deletes it.
            timer_->disconnect();
            // The timer may be the sender of the signal that is running right now.
            timer_->deleteLater();
        }
    }

private:
    // Becomes null if the timer is deleted elsewhere, so the destructor never touches a dead
    // object.
    QPointer<QTimer> timer_;
};

} // namespace

std::unique_ptr<ScheduledWork> CoarseScheduler::after(std::chrono::milliseconds delay,
                                                      std::function<void()> work) {
    return std::make_unique<CoarseWork>(delay, std::move(work));
}

CoarseScheduler& CoarseScheduler::system() {
    static CoarseScheduler scheduler;
    return scheduler;
}

} // namespace kyrozand
