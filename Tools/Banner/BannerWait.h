#pragma once

// Waits for one wall-clock instant. The wait is an absolute CLOCK_REALTIME timer, so a
// suspend does not stretch it; it is cancelled by any step of the clock and armed
// again for the same instant, so a clock set forward or back moves the moment with it.

#include <QObject>
#include <QSocketNotifier>

#include <memory>

class BannerWait final : public QObject {
    Q_OBJECT
public:
    explicit BannerWait(QObject* parent = nullptr);
    ~BannerWait() override;

    // Arms the wait for `due` (seconds since 1970, within range). False when the
    // kernel refuses the timer.
    [[nodiscard]] bool start(double due);

Q_SIGNALS:
    // The instant has come (or had already passed when the wait began).
    void arrived();

private:
    [[nodiscard]] bool arm();
    void readable();

    int fd_ = -1;
    double due_ = 0;
    std::unique_ptr<QSocketNotifier> notifier_;
};
