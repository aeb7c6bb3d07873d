#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

class QScreen;

namespace kyrozand {

// What a display's EDID says about the monitor itself, independent of where and how
// it is connected.
struct EdidIdentity {
    QString manufacturer; // three-letter PNP id, e.g. "DEL"
    QString model;        // product code as four upper-case hex digits
    QString serial;       // serial text, else the numeric serial, else empty

    friend bool operator==(const EdidIdentity&, const EdidIdentity&) = default;
};

// The two identifiers by which the system keys per-display data.
//
// The panel key is the screen's connector name, unique among the screens of this run
// (screens of a second X screen get ".N" appended, since connector names repeat
// across X screens). It is never stored.
//
// The appearance key survives restarts and moving the monitor to another connector:
// a name-based UUID of the EDID's manufacturer, model and serial (and the connector
// when the monitor reports no serial, so two identical monitors stay apart), in upper
// case; without an EDID it is "display-" plus the panel key.
class DisplayIdentity {
public:
    struct Keys {
        QString panelKey;
        QString appearanceKey;
        QString name;

        friend bool operator==(const Keys&, const Keys&) = default;
    };
    // All three at once, with one look at the X server's outputs.
    [[nodiscard]] static Keys identify(const QScreen* screen);

    [[nodiscard]] static QString panelKey(const QScreen* screen);
    [[nodiscard]] static QString appearanceKey(const QScreen* screen);
    // The name a person knows the display by (see nameFor), told apart from a connected
    // display of the same name.
    [[nodiscard]] static QString displayName(const QScreen* screen);
    // From what the monitor's EDID reports (as QScreen gives it): its make and model
    // ("Dell U2720Q"), a laptop's own panel as "Built-in Display", and the connector
    // only when the monitor says nothing of itself.
    [[nodiscard]] static QString nameFor(const QString& manufacturer, const QString& model,
                                         const QString& connector);
    // Names in screen order, those that repeat numbered " (1)", " (2)"… in that order.
    [[nodiscard]] static QStringList toldApart(const QStringList& names);

    [[nodiscard]] static std::optional<EdidIdentity> parseEdid(const QByteArray& edid);
    [[nodiscard]] static QString appearanceKeyFor(const EdidIdentity& identity, const QString& connector);
    // The raw EDID of the screen's RandR output, empty when there is none.
    [[nodiscard]] static QByteArray edid(const QScreen* screen);
    // The id of the screen's RandR output: the number by which plugins name a display.
    [[nodiscard]] static std::optional<uint32_t> outputNumber(const QScreen* screen);
};

} // namespace kyrozand
