#pragma once

// The chips' colour changes, eased in and out: a change of hover over 0.15 s, of the
// outcome or the running flag over 0.2 s. Only chips that are painted have one.

#include <QColor>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

namespace kyrozand {

class ShortcutsChipTransitions final : public QObject {
    Q_OBJECT
public:
    struct Look {
        QColor fill;
        QColor border;
        bool operator==(const Look&) const = default;
    };

    static constexpr int hoverMilliseconds = 150;
    static constexpr int stateMilliseconds = 200;

    explicit ShortcutsChipTransitions(QObject* parent = nullptr);

    // When off, every change shows at once (the desktop asks for reduced motion).
    void setEnabled(bool enabled) { enabled_ = enabled; }

    // What the chip of `name` shows now on its way to `target`. A new target starts a
    // change from what it showed, lasting `milliseconds`.
    [[nodiscard]] Look look(const QString& name, const Look& target, int milliseconds);

    // Forgets every chip (a new list).
    void clear() { chips_.clear(); }

Q_SIGNALS:
    // A change is under way: paint again.
    void stepped();

private:
    struct Chip {
        Look from;
        Look to;
        qint64 start = 0;
        int duration = 0;
    };
    [[nodiscard]] Look current(const Chip& chip, qint64 now) const;

    QHash<QString, Chip> chips_;
    QElapsedTimer clock_;
    QTimer frames_;
    bool enabled_ = true;
};

} // namespace kyrozand
