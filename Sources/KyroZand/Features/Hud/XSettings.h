#pragma once

// Reads the desktop's XSETTINGS: the settings manager of X screen 0 keeps them in the
// "_XSETTINGS_SETTINGS" property of the window that owns "_XSETTINGS_S0". Without a
// settings manager every setting is absent; a malformed property reads as empty.

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace kyrozand::xsettings {

// The integer setting `name` in the property's bytes; none when it is absent, of
// another type, or the bytes are malformed.
[[nodiscard]] std::optional<std::int32_t> integer(const QByteArray& property, const QByteArray& name);

// The current property of this X session; empty without a settings manager.
[[nodiscard]] QByteArray currentProperty();

} // namespace kyrozand::xsettings
