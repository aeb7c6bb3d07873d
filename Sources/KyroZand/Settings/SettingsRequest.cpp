/*
 * Keeps at most one request: show() overwrites a waiting one before it signals, so a listener can
 * call take() straight from the slot.
 */
#include "Settings/SettingsRequest.h"

#include <utility>

namespace kyrozand {

SettingsRequest& SettingsRequest::shared() {
    static SettingsRequest request;
    return request;
}

void SettingsRequest::show(SettingsPane pane, const QString& sectionTitle) {
    pending_ = Section{pane, sectionTitle};
    Q_EMIT requested();
}

std::optional<SettingsRequest::Section> SettingsRequest::take() {
    return std::exchange(pending_, std::nullopt);
}

} // namespace kyrozand
