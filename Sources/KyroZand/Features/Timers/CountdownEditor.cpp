/*
 * Splits a stored duration into hours, minutes and seconds, steps one of them and joins them
 * again, clamping on the way in and out.
 */
#include "Features/Timers/CountdownEditor.h"

#include <algorithm>
#include <cmath>

namespace kyrozand::CountdownEditor {
namespace {

int wholeSeconds(double stored) {
    // Clamping does not remove NaN, and casting NaN to int is undefined.
    if (!std::isfinite(stored))
        return 0;
    return static_cast<int>(std::trunc(std::clamp(stored, 0.0, longest)));
}

double stored(int total) {
    return std::clamp(double(total), 0.0, longest);
}

int wrap(int value, int step, int range) {
    // The second addition lifts a negative remainder: 0 stepped by −1 in 60 gives −1, then 59.
    return ((value + step) % range + range) % range;
}

} // namespace

Fields fields(double storedDuration) {
    const int n = wholeSeconds(storedDuration);
    // For example, 3725 s becomes 1 h, 2 min, 5 s.
    return Fields{n / 3600, (n % 3600) / 60, n % 60};
}

double adjustHours(double storedDuration, int step) {
    Fields f = fields(storedDuration);
    f.hours = wrap(f.hours, step, 24);
    return stored(f.total());
}

double adjustMinutes(double storedDuration, int step) {
    Fields f = fields(storedDuration);
    f.minutes = wrap(f.minutes, step, 60);
    return stored(f.total());
}

double adjustSeconds(double storedDuration, int step) {
    Fields f = fields(storedDuration);
    f.seconds = wrap(f.seconds, step, 60);
    return stored(f.total());
}

double preset(int minutes) {
    return stored(minutes * 60);
}

bool isPresetSelected(double storedDuration, int minutes) {
    return wholeSeconds(storedDuration) == minutes * 60;
}

} // namespace kyrozand::CountdownEditor
