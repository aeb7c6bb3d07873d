#pragma once

// Another application for the Tray's drag tests, and a pointer moved by xdotool.

#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include "Shell/ShellTestSupport.h"

namespace kyrozand::testing {

// The other application: a window of the helper program (or of another program that
// says "ready" alike) in its own process.
class Helper {
public:
    explicit Helper(const QStringList& arguments,
                    const QString& program = QStringLiteral(KYROZAND_SHELF_DRAG_HELPER)) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        process_.setProcessEnvironment(environment);
        process_.start(program, arguments);
        waitUntil([this] { return parse() || process_.state() == QProcess::NotRunning; });
    }
    ~Helper() {
        process_.kill();
        process_.waitForFinished(2000);
    }
    [[nodiscard]] QPoint centre() const { return frame_.center(); }
    [[nodiscard]] bool ready() const { return !frame_.isNull(); }
    // Lines printed so far that begin with `prefix`, without it.
    QStringList lines(const QString& prefix) {
        read();
        QStringList out;
        for (const QString& line : std::as_const(lines_))
            if (line.startsWith(prefix + QLatin1Char(' ')))
                out << line.mid(prefix.size() + 1);
        return out;
    }

private:
    void read() {
        lines_ +=
            QString::fromUtf8(process_.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    bool parse() {
        read();
        for (const QString& line : std::as_const(lines_)) {
            const QStringList f = line.split(QLatin1Char(' '));
            if (f.size() == 5 && f.first() == QLatin1String("ready"))
                frame_ = QRect(f[1].toInt(), f[2].toInt(), f[3].toInt(), f[4].toInt());
        }
        return !frame_.isNull();
    }

    QProcess process_;
    QStringList lines_;
    QRect frame_;
};

// xdotool's words for pressing at `from` and taking the pointer to `to` in steps, the
// button still down.
inline QStringList pressAndMoveArguments(const QPoint& from, const QPoint& to) {
    const auto n = [](int v) { return QString::number(v); };
    QStringList args{QStringLiteral("mousemove"),
                     n(from.x()),
                     n(from.y()),
                     QStringLiteral("sleep"),
                     QStringLiteral("0.1"),
                     QStringLiteral("mousedown"),
                     QStringLiteral("1"),
                     QStringLiteral("sleep"),
                     QStringLiteral("0.1")};
    for (int step = 1; step <= 4; ++step) {
        const QPoint at = from + (to - from) * step / 4;
        args << QStringLiteral("mousemove") << n(at.x()) << n(at.y()) << QStringLiteral("sleep")
             << QStringLiteral("0.1");
    }
    return args;
}

// Presses at `from`, moves in steps to `to` and releases there, while this process
// keeps running its event loop (a drag of ours runs inside it).
inline void dragWithPointer(const QPoint& from, const QPoint& to) {
    const auto n = [](int v) { return QString::number(v); };
    QStringList args = pressAndMoveArguments(from, to);
    args << QStringLiteral("mousemove") << n(to.x() + 3) << n(to.y() + 3) << QStringLiteral("sleep")
         << QStringLiteral("0.2") << QStringLiteral("mouseup") << QStringLiteral("1");
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), args);
    ASSERT_TRUE(waitUntil([&] { return xdotool.state() == QProcess::NotRunning; }));
}

// A place for the pointer on one of the X screens.
struct PointerStop {
    QPoint at;
    int screen = 0;
};

// Presses at the first stop, moves through the others with a pause at each and releases
// at the last, while this process keeps running its event loop.
inline void pressAlong(const QList<PointerStop>& stops) {
    const auto n = [](int v) { return QString::number(v); };
    QStringList args;
    for (int i = 0; i < stops.size(); ++i) {
        const PointerStop& stop = stops.at(i);
        args << QStringLiteral("mousemove") << QStringLiteral("--screen") << n(stop.screen) << n(stop.at.x())
             << n(stop.at.y()) << QStringLiteral("sleep") << QStringLiteral("0.1");
        if (i == 0)
            args << QStringLiteral("mousedown") << QStringLiteral("1") << QStringLiteral("sleep")
                 << QStringLiteral("0.1");
    }
    args << QStringLiteral("sleep") << QStringLiteral("0.1") << QStringLiteral("mouseup")
         << QStringLiteral("1");
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), args);
    ASSERT_TRUE(waitUntil([&] { return xdotool.state() == QProcess::NotRunning; }));
    spin(150);
}

} // namespace kyrozand::testing
