#pragma once

// The three texts the timers show for a number of seconds: the countdown's clock
// (rounded up, so it reads 00:01 until the very end), a spoken length (rounded to the
// nearest second) and the stopwatch's clock with hundredths (rounded down). Negative
// input counts as 0, input that is not finite as 0, and input past what a 64-bit
// count can hold saturates.

#include <QString>

namespace kyrozand::TimersFormatting {

// "%02d:%02d" below one hour, "%d:%02d:%02d" from one hour.
[[nodiscard]] QString countdown(double seconds);
// Words such as "1 hr 30 min"; seconds are left out from one hour on.
[[nodiscard]] QString spoken(double seconds);
// "%02d:%02d.%02d" below one hour, "%d:%02d:%02d.%02d" from one hour.
[[nodiscard]] QString stopwatch(double seconds);

// A rounded value as a whole number, 0 when it is not finite or not above 0, and the
// largest 64-bit value when it lies past it (a plain conversion would be undefined).
[[nodiscard]] qint64 saturatingWhole(double rounded);

} // namespace kyrozand::TimersFormatting
