#pragma once

// The arithmetic of the countdown's duration editor: hours, minutes and seconds of the
// configured duration, each stepped within its own range without carrying into its
// neighbour, and the preset chips. A stored duration that did not come from the editor
// (a fraction, a negative or huge number, something not finite) is shown clamped to
// 0…86399 s and only replaced when the user clicks.

namespace kyrozand::CountdownEditor {

struct Fields {
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    [[nodiscard]] int total() const { return hours * 3600 + minutes * 60 + seconds; }
};

inline constexpr int presetMinutes[] = {1, 5, 10, 25};
inline constexpr double longest = 86399;

// The stored duration as the editor shows it: truncated to whole seconds in 0…86399.
[[nodiscard]] Fields fields(double storedDuration);

// The new duration after a step of +1 or −1 on one field.
[[nodiscard]] double adjustHours(double storedDuration, int step);
[[nodiscard]] double adjustMinutes(double storedDuration, int step);
[[nodiscard]] double adjustSeconds(double storedDuration, int step);
[[nodiscard]] double preset(int minutes);
[[nodiscard]] bool isPresetSelected(double storedDuration, int minutes);

} // namespace kyrozand::CountdownEditor
