#pragma once

// The Shortcuts folder and the rules for the names in it: a name is one argument that
// can only ever mean a file directly inside the folder.

#include <string>
#include <string_view>
#include <vector>

namespace kyrozand::shortcuts {

// "$XDG_DATA_HOME/KyroZand/Shortcuts", with XDG's default "~/.local/share" when the
// variable is unset, empty or not an absolute path.
[[nodiscard]] std::string folder();

// Whether `run` takes the name: not empty, not "." or "..", no "/", no control
// character (C0, DEL, C1), no leading "-".
[[nodiscard]] bool isRunnableName(std::string_view name);

// Whether `list` shows the name: runnable, valid UTF-8, and without blanks (tab and
// the Unicode space separators) at either end, so it reads back exactly as listed.
[[nodiscard]] bool isListableName(std::string_view name);

// Why a name is not listable, as the end of a sentence ("its name holds a line break"),
// or empty when it is.
[[nodiscard]] std::string whyNotListable(std::string_view name);

// The name as one line of valid UTF-8 that can be shown: each control character as its
// Unicode control picture ("a\nb" → "a␊b"), each byte that is not UTF-8 as U+FFFD.
[[nodiscard]] std::string shownName(std::string_view name);

// The listable names of the regular files (links followed) the user may execute, in
// code-point order. A missing folder has none. False when the folder exists but cannot
// be read; `error` says why. With `unlisted`, it gets the names of the executable files
// left out for their names alone, in byte order.
bool listNames(const std::string& folder, std::vector<std::string>& names, std::string& error,
               std::vector<std::string>* unlisted = nullptr);

} // namespace kyrozand::shortcuts
