/*
 * Reads a stored switch; an unset key is true only for autoOpenOnDragKey.
 */
#include "Features/Shelf/ShelfSettings.h"

#include "Support/UserDefaults.h"

namespace kyrozand::ShelfSettings {

bool value(const UserDefaults& defaults, const QString& key) {
    return defaults.boolean(key).value_or(key == autoOpenOnDragKey);
}

} // namespace kyrozand::ShelfSettings
