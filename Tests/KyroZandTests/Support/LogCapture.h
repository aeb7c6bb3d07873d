#pragma once

#include <QStringList>
#include <QtGlobal>

#include <mutex>

// Collects the log lines written while it exists, from any thread.
class LogCapture {
public:
    LogCapture() {
        {
            std::lock_guard guard(lock());
            lines().clear();
        }
        previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
            std::lock_guard guard(lock());
            lines() << message;
        });
    }
    ~LogCapture() { qInstallMessageHandler(previous_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Read only while no other thread logs, or through `taken()`.
    static QStringList& lines() {
        static QStringList captured;
        return captured;
    }
    // A copy of the lines so far, safe while other threads log.
    static QStringList taken() {
        std::lock_guard guard(lock());
        return lines();
    }

private:
    static std::mutex& lock() {
        static std::mutex mutex;
        return mutex;
    }
    QtMessageHandler previous_ = nullptr;
};
