#pragma once

// Records what a sound server sink plays (its monitor, through parec) as 16-bit mono
// samples, for tests that must hear whether a sound was played.

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "Shell/ShellTestSupport.h"

namespace kyrozand::testing {

class SinkMonitorRecording {
public:
    explicit SinkMonitorRecording(const QString& sink = QStringLiteral("Speakers")) {
        process_.setStandardOutputFile(file_.path() + QStringLiteral("/monitor.raw"));
        process_.start(QStringLiteral("parec"),
                       {QStringLiteral("--device=") + sink + QStringLiteral(".monitor"), QStringLiteral("--raw"),
                        QStringLiteral("--format=s16le"), QStringLiteral("--channels=1"),
                        QStringLiteral("--rate=22050"), QStringLiteral("--latency-msec=20")});
        kyrozand::testing::startsWithinEntry(process_);
        // Connected and streaming: the monitor of a sink sends silence too, so the first
        // samples arrive once the stream runs.
        waitUntil([&] { return QFileInfo(file_.path() + QStringLiteral("/monitor.raw")).size() > 0; });
    }
    ~SinkMonitorRecording() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            process_.waitForFinished(3000);
        }
    }
    // The loudest sample recorded.
    int stop() {
        spin(200);
        process_.terminate();
        process_.waitForFinished(3000);
        return peak();
    }
    // Records until a sample louder than `loud` arrives or `ms` have passed, then
    // stops; the loudest sample.
    int stopAfterSoundOr(int ms, int loud) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms && peak() <= loud)
            spin(50);
        return stop();
    }

private:
    int peak() const {
        QFile raw(file_.path() + QStringLiteral("/monitor.raw"));
        if (!raw.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray bytes = raw.readAll();
        int loudest = 0;
        for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
            const auto sample =
                static_cast<int16_t>(uint16_t(uint8_t(bytes[i])) | uint16_t(uint8_t(bytes[i + 1])) << 8);
            loudest = std::max(loudest, std::abs(int(sample)));
        }
        return loudest;
    }

    QTemporaryDir file_;
    QProcess process_;
};

} // namespace kyrozand::testing
