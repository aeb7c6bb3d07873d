#pragma once

// The program's outside texts (a plugin's name, a dashboard value) fit the way the plugin
// library's views fit theirs: one label, kept in the library, for both.

#include "zand/widgets/FittedLabel.h"

namespace kyrozand {

using ElidedLabel = zand::FittedLabel;

} // namespace kyrozand
