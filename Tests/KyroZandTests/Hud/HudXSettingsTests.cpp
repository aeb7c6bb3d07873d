// The XSETTINGS property as a settings manager writes it, in both byte orders.

#include <gtest/gtest.h>

#include <QtEndian>

#include <cstring>

#include "Features/Hud/XSettings.h"

namespace kyrozand {
namespace {

// A property with the given settings, each (type, name, value bytes already laid out).
class Property {
public:
    explicit Property(bool bigEndian) : big_(bigEndian) {
        // The first byte names the byte order, 1 for big endian and 0 for little, and three unused
        // bytes follow.
        bytes_.append(char(big_ ? 1 : 0)).append(3, '\0');
        // The serial of the whole property; its value plays no part in these tests.
        card32(7);
        card32(0); // count, set at the end
    }
    Property& integer(const QByteArray& name, qint32 value) {
        header(0, name);
        card32(static_cast<quint32>(value));
        return *this;
    }
    Property& string(const QByteArray& name, const QByteArray& value) {
        header(1, name);
        card32(static_cast<quint32>(value.size()));
        // Pads to a multiple of four: the 7 bytes of "Adwaita" get one zero. The outer remainder
        // keeps a length of 8 from getting four more.
        bytes_.append(value).append((4 - value.size() % 4) % 4, '\0');
        return *this;
    }
    QByteArray bytes() const {
        QByteArray result = bytes_;
        const quint32 n = big_ ? qToBigEndian(count_) : qToLittleEndian(count_);
        // The count sits at offset 8, after the order bytes and the serial. It is patched into a
        // copy, so more settings can be added afterwards.
        std::memcpy(result.data() + 8, &n, 4);
        return result;
    }

private:
    // Writes what precedes the value of either type: type, unused byte, name length, padded name
    // and serial. The length is that of the bare name, so a reader must work out the padding
    // itself.
    void header(char type, const QByteArray& name) {
        ++count_;
        bytes_.append(type).append('\0');
        const quint16 length =
            big_ ? qToBigEndian(quint16(name.size())) : qToLittleEndian(quint16(name.size()));
        bytes_.append(reinterpret_cast<const char*>(&length), 2);
        bytes_.append(name).append((4 - name.size() % 4) % 4, '\0');
        card32(1); // serial of the last change
    }
    void card32(quint32 v) {
        const quint32 n = big_ ? qToBigEndian(v) : qToLittleEndian(v);
        bytes_.append(reinterpret_cast<const char*>(&n), 4);
    }
    bool big_;
    quint32 count_ = 0;
    QByteArray bytes_;
};

const QByteArray kFeedback("Net/EnableInputFeedbackSounds");

TEST(HudXSettings, ReadsTheIntegerInEitherByteOrder) {
    for (bool big : {false, true}) {
        // The string comes first, so the reader has to step over its value and padding correctly
        // to find the integers.
        const QByteArray bytes = Property(big)
                                     .string("Net/ThemeName", "Adwaita")
                                     .integer(kFeedback, 1)
                                     .integer("Xft/DPI", -3)
                                     .bytes();
        EXPECT_EQ(xsettings::integer(bytes, kFeedback), std::optional(1)) << big;
        EXPECT_EQ(xsettings::integer(bytes, "Xft/DPI"), std::optional(-3)) << big;
        EXPECT_EQ(xsettings::integer(bytes, "Net/ThemeName"), std::nullopt); // a string
        EXPECT_EQ(xsettings::integer(bytes, "Absent"), std::nullopt);
    }
}

TEST(HudXSettings, AMalformedPropertyReadsAsAbsent) {
    // The header takes 12 bytes, so left(11) cuts into it, and chopped(1) cuts the last value.
    // Offset 12 is the setting's type, and offset 8 is the low byte of the count, which then
    // promises a second setting that is not there. In that last case the wanted setting is whole,
    // yet the property is refused.
    const QByteArray good = Property(false).integer(kFeedback, 1).bytes();
    QByteArray badOrder = good;
    badOrder[0] = 'x';
    QByteArray badType = good;
    badType[12] = 9;
    QByteArray tooMany = good;
    tooMany[8] = 2;
    for (const QByteArray& bytes : {QByteArray(), good.left(11), good.chopped(1), badOrder, badType, tooMany})
        EXPECT_EQ(xsettings::integer(bytes, kFeedback), std::nullopt) << bytes.toHex().constData();
}

} // namespace
} // namespace kyrozand
