#include "Support/DisplayIdentity.h"

#include "Support/X11.h"

#include <QGuiApplication>
#include <QHash>
#include <QScreen>
#include <QUuid>

#include <xcb/randr.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace kyrozand {
namespace {

using x11::Reply;

// Our own namespace for display UUIDs; never change it, or every stored per-display
// appearance and last tab is orphaned.
const QUuid displayNamespace(QStringLiteral("{6F3C2A9E-5B1D-4C8E-9A7F-2D4B6E8C0A13}"));

struct OutputLocation {
    int xScreen = 0;
    xcb_randr_output_t output = XCB_NONE;
};

struct Candidate {
    OutputLocation location;
    QSize size;
};

std::vector<Candidate> outputsNamed(const QString& name) {
    std::vector<Candidate> found;
    xcb_connection_t* c = x11::connection();
    if (c == nullptr)
        return found;
    const std::vector<xcb_window_t> roots = x11::roots();
    for (int index = 0; index < static_cast<int>(roots.size()); ++index) {
        Reply<xcb_randr_get_screen_resources_current_reply_t> resources(
            xcb_randr_get_screen_resources_current_reply(
                c, xcb_randr_get_screen_resources_current(c, roots[index]), nullptr),
            &std::free);
        if (!resources)
            continue;
        const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
        const int count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
        for (int i = 0; i < count; ++i) {
            Reply<xcb_randr_get_output_info_reply_t> info(
                xcb_randr_get_output_info_reply(
                    c, xcb_randr_get_output_info(c, outputs[i], resources->config_timestamp), nullptr),
                &std::free);
            if (!info)
                continue;
            const QString outputName =
                QString::fromUtf8(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
                                  xcb_randr_get_output_info_name_length(info.get()));
            if (outputName != name)
                continue;
            QSize size;
            if (info->crtc != XCB_NONE) {
                Reply<xcb_randr_get_crtc_info_reply_t> crtc(
                    xcb_randr_get_crtc_info_reply(
                        c, xcb_randr_get_crtc_info(c, info->crtc, resources->config_timestamp), nullptr),
                    &std::free);
                if (crtc)
                    size = QSize(crtc->width, crtc->height);
            }
            found.push_back({{index, outputs[i]}, size});
        }
    }
    return found;
}

QSize nativeSize(const QScreen* screen) {
    return (QSizeF(screen->geometry().size()) * screen->devicePixelRatio()).toSize();
}

// Finds the RandR output behind a QScreen. Qt names a screen after its output, but
// the same name can appear on several X screens (Xvfb calls every output "screen"),
// so the size narrows the choice, and screens that still look alike are matched in
// the order in which Qt lists them, which follows the X screens.
std::optional<OutputLocation> locate(const QScreen* screen) {
    if (screen == nullptr)
        return std::nullopt;
    std::vector<Candidate> candidates = outputsNamed(screen->name());
    if (candidates.empty())
        return std::nullopt;
    const QSize size = nativeSize(screen);
    std::vector<Candidate> sameSize;
    for (const Candidate& candidate : candidates)
        if (candidate.size == size)
            sameSize.push_back(candidate);
    if (!sameSize.empty())
        candidates = std::move(sameSize);
    std::size_t twin = 0;
    for (const QScreen* other : QGuiApplication::screens()) {
        if (other == screen)
            break;
        if (other->name() == screen->name() && nativeSize(other) == size)
            ++twin;
    }
    return candidates[std::min(twin, candidates.size() - 1)].location;
}

QByteArray edidAt(const std::optional<OutputLocation>& location) {
    xcb_connection_t* c = x11::connection();
    if (!location || c == nullptr)
        return {};
    const xcb_atom_t edidAtom = x11::atom("EDID");
    if (edidAtom == XCB_ATOM_NONE)
        return {};
    // An EDID block is 128 bytes; extensions add more. 32 KiB covers every real one.
    Reply<xcb_randr_get_output_property_reply_t> reply(
        xcb_randr_get_output_property_reply(
            c, xcb_randr_get_output_property(c, location->output, edidAtom, XCB_ATOM_ANY, 0, 32768 / 4, 0, 0),
            nullptr),
        &std::free);
    if (!reply || reply->format != 8)
        return {};
    return QByteArray(reinterpret_cast<const char*>(xcb_randr_get_output_property_data(reply.get())),
                      xcb_randr_get_output_property_data_length(reply.get()));
}

QString panelKeyAt(const QScreen* screen, const std::optional<OutputLocation>& location) {
    const QString name = screen->name().isEmpty() ? DisplayIdentity::displayName(screen) : screen->name();
    if (location && location->xScreen > 0)
        return name + QLatin1Char('.') + QString::number(location->xScreen);
    return name;
}

// The length of `text` without the whitespace, and the characters of `also`, at its end.
qsizetype withoutTrailing(QStringView text, QStringView also) {
    qsizetype end = text.size();
    while (end > 0 && (text[end - 1].isSpace() || also.contains(text[end - 1])))
        --end;
    return end;
}

// `make` without one company form at its end ("Inc", "Ltd.", ", S.A."), which
// whitespace or a comma sets apart from the name before it; `make` itself if it ends
// with none. Plain string work: a pattern engine, loaded for this alone, kept half a
// megabyte of its code resident for the whole run.
QString withoutCompanyForm(const QString& make) {
    static constexpr const char* forms[] = {"inc", "corp", "corporation", "co", "company", "ltd", "limited",
                                            "gmbh", "ag",  "llc",  "sa",          "s.a", "bv",      "b.v",
                                            "pty"};
    QStringView name(make);
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    for (const char* form : forms) {
        const QLatin1String word(form);
        if (!name.endsWith(word, Qt::CaseInsensitive))
            continue;
        const QStringView before = name.first(name.size() - word.size());
        if (before.isEmpty() || !(before.back().isSpace() || before.back() == QLatin1Char(',')))
            continue;
        return before.first(withoutTrailing(before, u",")).toString();
    }
    return make;
}

} // namespace

DisplayIdentity::Keys DisplayIdentity::identify(const QScreen* screen) {
    if (screen == nullptr)
        return {};
    const std::optional<OutputLocation> location = locate(screen);
    Keys keys;
    keys.panelKey = panelKeyAt(screen, location);
    keys.name = displayName(screen);
    if (const std::optional<EdidIdentity> identity = parseEdid(edidAt(location)))
        keys.appearanceKey = appearanceKeyFor(*identity, screen->name());
    else
        keys.appearanceKey = QStringLiteral("display-") + keys.panelKey;
    return keys;
}

QString DisplayIdentity::panelKey(const QScreen* screen) {
    return screen == nullptr ? QString() : panelKeyAt(screen, locate(screen));
}

QString DisplayIdentity::appearanceKey(const QScreen* screen) {
    return identify(screen).appearanceKey;
}

QString DisplayIdentity::displayName(const QScreen* screen) {
    if (screen == nullptr)
        return {};
    const auto baseName = [](const QScreen* s) { return nameFor(s->manufacturer(), s->model(), s->name()); };
    const QList<QScreen*> screens = QGuiApplication::screens();
    const qsizetype index = screens.indexOf(const_cast<QScreen*>(screen));
    if (index < 0)
        return baseName(screen);
    QStringList names;
    names.reserve(screens.size());
    for (const QScreen* s : screens)
        names.append(baseName(s));
    return toldApart(names).at(index);
}

QString DisplayIdentity::nameFor(const QString& manufacturer, const QString& model, const QString& connector) {
    // A laptop's own panel reports a part number no one knows it by.
    for (const QLatin1String builtIn : {QLatin1String("eDP"), QLatin1String("LVDS"), QLatin1String("DSI")})
        if (connector.startsWith(builtIn, Qt::CaseInsensitive))
            return QStringLiteral("Built-in Display");

    // The vendor's registered name without its company forms: "Dell Inc." is "Dell",
    // "Foo Co., Ltd." is "Foo".
    QString make = manufacturer.simplified();
    for (;;) {
        const QString shorter = withoutCompanyForm(make);
        if (shorter.isEmpty() || shorter == make)
            break;
        make = shorter;
    }
    // Qt turns the line feed that ends a short EDID text into "-" before the padding.
    QString product = model.simplified();
    product.truncate(withoutTrailing(product, u"-"));

    if (!product.isEmpty()) {
        // Most models already start with the make ("DELL U2720Q", "LG ULTRAFINE").
        const QString makeWord = make.section(QLatin1Char(' '), 0, 0);
        if (make.isEmpty() || product.startsWith(makeWord, Qt::CaseInsensitive))
            return product;
        return make + QLatin1Char(' ') + product;
    }
    if (!make.isEmpty())
        return connector.isEmpty() ? make : make + QStringLiteral(" (") + connector + QLatin1Char(')');
    // A name, shown as a title too ("Screen workspace"), so it starts with a capital
    // even where the connector does not (Xvfb's "screen").
    QString name = connector;
    if (!name.isEmpty())
        name[0] = name[0].toUpper();
    return name;
}

QStringList DisplayIdentity::toldApart(const QStringList& names) {
    QStringList result;
    result.reserve(names.size());
    QHash<QString, int> seen;
    for (const QString& name : names) {
        if (names.count(name) < 2) {
            result.append(name);
            continue;
        }
        const int number = ++seen[name];
        result.append(name + QStringLiteral(" (") + QString::number(number) + QLatin1Char(')'));
    }
    return result;
}

std::optional<EdidIdentity> DisplayIdentity::parseEdid(const QByteArray& edid) {
    static const char header[] = {0, '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', 0};
    if (edid.size() < 128 || !edid.startsWith(QByteArray(header, 8)))
        return std::nullopt;
    const auto byte = [&edid](int i) { return static_cast<unsigned char>(edid[i]); };

    const unsigned vendor = (byte(8) << 8) | byte(9);
    QString manufacturer;
    for (int shift : {10, 5, 0}) {
        const unsigned letter = (vendor >> shift) & 0x1F;
        if (letter < 1 || letter > 26)
            return std::nullopt;
        manufacturer.append(QChar(static_cast<char16_t>('A' + letter - 1)));
    }
    const unsigned product = byte(10) | (byte(11) << 8);
    const QString model = QStringLiteral("%1").arg(product, 4, 16, QLatin1Char('0')).toUpper();

    QString serial;
    // The four 18-byte descriptors; tag 0xFF holds the serial as text.
    for (int offset = 54; offset <= 108 && serial.isEmpty(); offset += 18) {
        if (byte(offset) != 0 || byte(offset + 1) != 0 || byte(offset + 2) != 0 || byte(offset + 3) != 0xFF)
            continue;
        QString text;
        for (int i = offset + 5; i < offset + 18; ++i) {
            const unsigned char ch = byte(i);
            if (ch == 0x0A || ch == 0)
                break;
            if (ch >= 0x20 && ch < 0x7F)
                text.append(QLatin1Char(static_cast<char>(ch)));
        }
        serial = text.trimmed();
    }
    if (serial.isEmpty()) {
        const quint32 number = byte(12) | (byte(13) << 8) | (byte(14) << 16) | (quint32(byte(15)) << 24);
        if (number != 0)
            serial = QString::number(number);
    }
    return EdidIdentity{manufacturer, model, serial};
}

QString DisplayIdentity::appearanceKeyFor(const EdidIdentity& identity, const QString& connector) {
    QString name =
        identity.manufacturer + QLatin1Char('\n') + identity.model + QLatin1Char('\n') + identity.serial;
    if (identity.serial.isEmpty())
        name += QLatin1Char('\n') + connector;
    return QUuid::createUuidV5(displayNamespace, name).toString(QUuid::WithoutBraces).toUpper();
}

QByteArray DisplayIdentity::edid(const QScreen* screen) {
    return edidAt(locate(screen));
}

std::optional<uint32_t> DisplayIdentity::outputNumber(const QScreen* screen) {
    const auto location = locate(screen);
    if (!location)
        return std::nullopt;
    return static_cast<uint32_t>(location->output);
}

} // namespace kyrozand
