#pragma once

// Copies a plugin bundle folder as it is: folders, regular files with their
// permission bits (the executable keeps its exec bit), links as links. Never follows
// a link and never opens anything but a regular file; the copy is inspected again
// afterwards, so nothing here judges the bundle.

#include <atomic>
#include <filesystem>

namespace kyrozand::BundleCopy {

// Throws `zand::ModuleProblem` with the platform's error in words; stops with "Cannot
// read plugin bundle." once `cancelled` is set.
void copy(const std::filesystem::path& from, const std::filesystem::path& to,
          const std::atomic<bool>* cancelled);

} // namespace kyrozand::BundleCopy
