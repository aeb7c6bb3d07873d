#include "Support/MainScheduler.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace kyrozand {
namespace {

class TimerWork final : public ScheduledWork {
public:
    TimerWork(std::chrono::milliseconds delay, std::function<void()> work, Qt::TimerType type)
        : timer_(new QTimer) {
        timer_->setSingleShot(true);
        timer_->setTimerType(type);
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
    explicit SystemScheduler(Qt::TimerType type) : type_(type) {}
    std::unique_ptr<ScheduledWork> after(std::chrono::milliseconds delay,
                                         std::function<void()> work) override {
        return std::make_unique<TimerWork>(delay, std::move(work), type_);
    }

private:
    Qt::TimerType type_;
};

} // namespace

MainScheduler& MainScheduler::system() {
    static SystemScheduler scheduler(Qt::PreciseTimer);
    return scheduler;
}

MainScheduler& MainScheduler::coarse() {
    static SystemScheduler scheduler(Qt::CoarseTimer);
    return scheduler;
}

} // namespace kyrozand
