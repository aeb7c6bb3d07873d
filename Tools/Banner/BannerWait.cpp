/*
 * Turns a kernel timerfd into one Qt signal: start() creates the descriptor and a QSocketNotifier
 * on it, arm() sets the instant kept in due_, and readable() runs from the event loop when the
 * descriptor wakes.
 */
#include "BannerWait.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/timerfd.h>
#include <unistd.h>

BannerWait::BannerWait(QObject* parent) : QObject(parent) {}

BannerWait::~BannerWait() {
    // The notifier goes first, so it never watches a descriptor that is already closed.
    notifier_.reset();
    if (fd_ >= 0)
        ::close(fd_);
}

bool BannerWait::start(double due) {
    due_ = due;
    fd_ = ::timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    if (fd_ < 0) {
        std::fprintf(stderr, "kyrozand-banner: no timer: %s\n", std::strerror(errno));
        return false;
    }
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &BannerWait::readable);
    return arm();
}

bool BannerWait::arm() {
    itimerspec when{};
    const double whole = std::floor(due_);
    when.it_value.tv_sec = static_cast<time_t>(whole);
    // tv_nsec must stay below 1e9 or the kernel refuses the call, hence the cap. A due_ of
    // 1700000000.25 gives 1700000000 s and 250000000 ns.
    when.it_value.tv_nsec = static_cast<long>(std::min((due_ - whole) * 1e9, 999999999.0));
    // An instant of exactly 0 would disarm the timer; the epoch itself is long past.
    if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0)
        when.it_value.tv_nsec = 1;
    if (::timerfd_settime(fd_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &when, nullptr) != 0) {
        std::fprintf(stderr, "kyrozand-banner: the timer could not be armed: %s\n", std::strerror(errno));
        return false;
    }
    return true;
}

// If arming again fails after a clock step, arrived() is emitted at once: the wait ends early
// rather than never.
void BannerWait::readable() {
    std::uint64_t expirations = 0;
    const ssize_t got = ::read(fd_, &expirations, sizeof expirations);
    if (got == static_cast<ssize_t>(sizeof expirations) && expirations > 0) {
        notifier_->setEnabled(false);
        Q_EMIT arrived();
        return;
    }
    // The clock was set: the same instant, measured on the new clock.
    if (got < 0 && errno == ECANCELED && !arm())
        Q_EMIT arrived();
}
