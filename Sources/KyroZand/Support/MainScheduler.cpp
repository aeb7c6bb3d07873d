#include "Support/MainScheduler.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace kyrozand {
namespace {

class TimerWork final : public ScheduledWork {
public:
    TimerWork(std::chrono::milliseconds delay, std::function<void()> work) : timer_(new QTimer) {
        timer_->setSingleShot(true);
        timer_->setTimerType(Qt::PreciseTimer);
        // The work is held by the connection alone, so stopping and disconnecting the
        // timer is enough to drop it, even while it runs.
        QObject::connect(timer_.data(), &QTimer::timeout, timer_.data(), std::move(work));
        timer_->start(delay);
    }
    ~TimerWork() override {
        if (timer_) {
            timer_->stop();
            timer_->disconnect();
            // The timer may be the sender of the signal that is running right now.
            timer_->deleteLater();
        }
    }

private:
    QPointer<QTimer> timer_;
};

class SystemScheduler final : public MainScheduler {
public:
    std::unique_ptr<ScheduledWork> after(std::chrono::milliseconds delay, std::function<void()> work) override {
        return std::make_unique<TimerWork>(delay, std::move(work));
    }
};

} // namespace

MainScheduler& MainScheduler::system() {
    static SystemScheduler scheduler;
    return scheduler;
}

} // namespace kyrozand
