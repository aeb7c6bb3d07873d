#pragma once

// A few descriptors held open on /dev/null for the saves. When something else has used
// up every descriptor the process may have (a flood of connections, a leak in a
// library), a save that fails for want of one lets the reserve go and tries once more,
// so that what the user typed still reaches the disk; the reserve is taken back as
// soon as descriptors are free again. A save that fails even so is told and tried
// again later by its writer.

namespace kyrozand::DescriptorReserve {

// How many are held: a save's temporary file, its folder and the target's folders,
// with room to spare for a second save at the same moment.
inline constexpr int size = 8;

// Takes the reserve, once at start. Safe on any thread, as is everything here.
void take();
// Tops the reserve up again after it was let go, as far as descriptors are free
// (nothing when it was never taken).
void takeBack();

// Whether `error` (an errno value) says the process or the system has no descriptor
// left to give.
[[nodiscard]] bool isShortage(int error);

// Lets the whole reserve go, for a save to use. False when none was held.
bool letGo();

// How many are held now.
[[nodiscard]] int held();

// Whether a save on this thread failed for want of descriptors, the reserve used,
// since the last `forgetShortSaves()` on this thread.
[[nodiscard]] bool shortSaveSeen();
void forgetShortSaves();
void noteShortSave();

} // namespace kyrozand::DescriptorReserve
