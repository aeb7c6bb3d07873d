/*
 * Fetches the raw settings bytes from the X server and looks up one integer in them. The two steps
 * share no state: currentProperty() returns a copy of the bytes, and integer() walks such a copy
 * from its header through each entry with a Cursor. An empty result from the first step is too
 * short for the second, so a missing settings manager ends as "no value" without a special case.
 */
#include "Features/Hud/XSettings.h"

#include "Support/X11.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace kyrozand::xsettings {
namespace {

// Reads forward through the bytes with bounds checks. The first read that does not fit sets
// failed_ for good, and later reads return zero or nothing, so a caller may read several fields
// and check failed() once. It holds a reference: the byte array must outlive it.
class Cursor {
public:
    Cursor(const QByteArray& bytes, bool bigEndian) : bytes_(bytes), big_(bigEndian) {}
    [[nodiscard]] bool failed() const { return failed_; }
    std::uint32_t take(int size) {
        if (failed_ || size > bytes_.size() - at_) {
            failed_ = true;
            return 0;
        }
        std::uint32_t value = 0;
        for (int i = 0; i < size; ++i) {
            // Takes the most significant byte first in either order: the little-endian bytes 05 00
            // are read from the back, 00 then 05, and give 5.
            const auto byte = static_cast<std::uint8_t>(bytes_[at_ + (big_ ? i : size - 1 - i)]);
            value = (value << 8) | byte;
        }
        at_ += size;
        return value;
    }
    QByteArray text(std::uint32_t length) {
        if (failed_ || length > static_cast<std::uint32_t>(bytes_.size() - at_)) {
            failed_ = true;
            return {};
        }
        QByteArray result = bytes_.mid(at_, static_cast<int>(length));
        at_ += static_cast<int>(length);
        // Texts are padded to a multiple of four: length 5 skips 3 bytes, length 8 skips none.
        skip((4 - length % 4) % 4);
        return result;
    }
    void skip(std::uint32_t count) {
        if (failed_ || count > static_cast<std::uint32_t>(bytes_.size() - at_)) {
            failed_ = true;
            return;
        }
        at_ += static_cast<int>(count);
    }

private:
    const QByteArray& bytes_;
    bool big_;
    int at_ = 0;
    bool failed_ = false;
};

} // namespace

std::optional<std::int32_t> integer(const QByteArray& property, const QByteArray& name) {
    if (property.size() < 12)
        return std::nullopt;
    const char order = property[0];
    if (order != 0 && order != 1)
        return std::nullopt;
    Cursor cursor(property, order == 1);
    cursor.skip(4);
    cursor.take(4); // serial
    const std::uint32_t count = cursor.take(4);
    std::optional<std::int32_t> found;
    // The count comes from the property and may be far too large; the failure check ends the loop
    // once the bytes run out.
    for (std::uint32_t i = 0; i < count && !cursor.failed(); ++i) {
        const std::uint32_t type = cursor.take(1);
        cursor.skip(1);
        const std::uint32_t nameLength = cursor.take(2);
        const QByteArray settingName = cursor.text(nameLength);
        cursor.take(4); // last change serial
        switch (type) {
        case 0: {
            const auto value = static_cast<std::int32_t>(cursor.take(4));
            // If a name occurs twice, the last integer wins.
            if (!cursor.failed() && settingName == name)
                found = value;
            break;
        }
        case 1:
            cursor.text(cursor.take(4));
            break;
        case 2:
            cursor.skip(8);
            break;
        default:
            // The length of an unknown type is not known, so the next entry cannot be found; even
            // a value already found is dropped.
            return std::nullopt;
        }
    }
    // A property that breaks off anywhere is not trusted in part.
    if (cursor.failed())
        return std::nullopt;
    return found;
}

QByteArray currentProperty() {
    xcb_connection_t* c = x11::connection();
    if (c == nullptr)
        return {};
    const xcb_atom_t selection = x11::atom(QByteArrayLiteral("_XSETTINGS_S0"));
    const xcb_atom_t settings = x11::atom(QByteArrayLiteral("_XSETTINGS_SETTINGS"));
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr), &std::free);
    if (!owner || owner->owner == XCB_WINDOW_NONE)
        return {};
    // Settings are a few kilobytes; 64 KiB is far more than any manager writes.
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, owner->owner, settings, settings, 0, 16384),
                               nullptr),
        &std::free);
    // The request's limit counts 4-byte units: 16384 of them are 64 KiB.
    if (!reply || reply->format != 8 || reply->type != settings)
        return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

} // namespace kyrozand::xsettings
