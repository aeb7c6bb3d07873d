/*
 * Keeps, by chip name, the look a chip is leaving, the one it is heading for and when that began.
 * look is called while painting: it starts or redirects a change and returns the colours for this
 * moment. One shared timer emits stepped to ask for more paints while a change runs.
 */
#include "Features/Shortcuts/ShortcutsChipTransitions.h"

#include <QEasingCurve>

namespace kyrozand {

namespace {

QColor mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(
        float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
        float(a.blueF() + (b.blueF() - a.blueF()) * t), float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

} // namespace

ShortcutsChipTransitions::ShortcutsChipTransitions(QObject* parent) : QObject(parent) {
    clock_.start();
    frames_.setInterval(16);
    connect(&frames_, &QTimer::timeout, this, [this] {
        const qint64 now = clock_.elapsed();
        bool running = false;
        for (const Chip& chip : std::as_const(chips_))
            running = running || now < chip.start + chip.duration;
        // The timer stops once no change is left, but this last tick still emits stepped, so the
        // final colours get painted.
        if (!running)
            frames_.stop();
        Q_EMIT stepped();
    });
}

ShortcutsChipTransitions::Look ShortcutsChipTransitions::current(const Chip& chip, qint64 now) const {
    // A duration of 0 ends here, before the division below. Halfway through 150 ms the eased value
    // is 0.5; after 30 ms it is 0.08.
    if (chip.duration <= 0 || now >= chip.start + chip.duration)
        return chip.to;
    static const QEasingCurve easing(QEasingCurve::InOutQuad);
    const double t = easing.valueForProgress(double(now - chip.start) / chip.duration);
    return {mix(chip.from.fill, chip.to.fill, t), mix(chip.from.border, chip.to.border, t)};
}

ShortcutsChipTransitions::Look ShortcutsChipTransitions::look(const QString& name, const Look& target,
                                                              int milliseconds) {
    const qint64 now = clock_.elapsed();
    auto it = chips_.find(name);
    if (it == chips_.end()) {
        // A chip painted for the first time starts as it is.
        chips_.insert(name, Chip{target, target, now, 0});
        return target;
    }
    if (it->to != target) {
        // Read before the entry is overwritten: a hover reversed midway continues from the colours
        // on screen instead of jumping.
        const Look shown = current(*it, now);
        *it = Chip{shown, target, now, enabled_ ? milliseconds : 0};
        if (enabled_ && !frames_.isActive())
            frames_.start();
    }
    return current(*it, now);
}

} // namespace kyrozand
