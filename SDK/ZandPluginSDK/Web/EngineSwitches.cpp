#include "EngineSwitches.h"

#include <QRegularExpression>

#include "Plugins/PluginLog.h"

namespace kyrozand::web {

namespace {

// What an allowed switch may carry after its "=".
enum class Value {
    none,     // nothing: the switch is written bare, whatever followed it
    number,   // a decimal number, as a scale factor or a thread count
    word,     // one word of letters, digits, "-" and "_", as a GL implementation's name
    features, // a comma-separated list of features, of which only the allowed ones are kept
};

struct Allowed {
    const char* name;
    Value value;
};

// The user's switches the engine may start with: only choices of how pages are drawn.
// Everything else is left out, known or not; a switch is compared by its exact name, as
// the engine compares it on this system.
constexpr Allowed kAllowed[] = {
    {"disable-gpu", Value::none},
    {"disable-gpu-compositing", Value::none},
    {"disable-gpu-rasterization", Value::none},
    {"enable-gpu-rasterization", Value::none},
    {"disable-software-rasterizer", Value::none},
    {"ignore-gpu-blocklist", Value::none},
    {"enable-zero-copy", Value::none},
    {"enable-webgl-software-rendering", Value::none},
    {"use-gl", Value::word},
    {"use-angle", Value::word},
    {"num-raster-threads", Value::number},
    {"force-device-scale-factor", Value::number},
    {"force-color-profile", Value::word},
    {"enable-features", Value::features},
    {"disable-features", Value::features},
};

// The features the two feature switches may name: the GPU's own choices.
constexpr const char* kAllowedFeatures[] = {"Vulkan", "VaapiVideoDecoder", "VaapiVideoEncoder",
                                            "VaapiIgnoreDriverChecks"};

constexpr QLatin1String kEnabledFeatures("enable-features");
constexpr QLatin1String kDisabledFeatures("disable-features");

const Allowed* allowed(const QString& key) {
    for (const Allowed& entry : kAllowed)
        if (key == QLatin1String(entry.name))
            return &entry;
    return nullptr;
}

bool allowedFeature(const QString& name) {
    for (const char* feature : kAllowedFeatures)
        if (name == QLatin1String(feature))
            return true;
    return false;
}

bool fits(Value kind, const QString& value) {
    static const QRegularExpression number(QStringLiteral("^[0-9]{1,4}(\\.[0-9]{1,4})?$"));
    static const QRegularExpression word(QStringLiteral("^[A-Za-z0-9_-]{1,40}$"));
    switch (kind) {
    case Value::number:
        return number.match(value).hasMatch();
    case Value::word:
        return word.match(value).hasMatch();
    case Value::none:
    case Value::features:
        return true;
    }
    return false;
}

// The blanks the engine trims from both ends of every argument before it reads it.
bool engineBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') ||
           c == QLatin1Char('\v') || c == QLatin1Char('\f') || c == QLatin1Char('\r');
}

} // namespace

QStringList enginePeerSwitches(int relayPort) {
    return {
        // A peer connection gets no UDP at all (no host or STUN candidates, no UDP
        // relay), and its TCP goes only through the engine's proxy.
        QStringLiteral("--force-webrtc-ip-handling-policy=disable_non_proxied_udp"),
        // Every connection of the engine goes through the proxy, a peer connection's TCP
        // (a TURN relay) as well: a relay of this process that lets each view reach
        // only the documents it declared.
        QStringLiteral("--proxy-server=http://127.0.0.1:%1").arg(relayPort),
        // Loopback is not exempt (the engine's default): a plugin's own documents on
        // 127.0.0.1 go through the relay too, which passes each view's requests to
        // its own declared ports alone.
        QStringLiteral("--proxy-bypass-list=<-loopback>"),
        // No multicast name service: a peer connection's local addresses are never
        // gathered, so nothing needs hiding behind names, and no socket is bound on
        // every interface to answer for them.
        QStringLiteral("--disable-features=WebRtcHideLocalIpsWithMdns"),
    };
}

QString engineTrimmed(const QString& argument) {
    qsizetype first = 0;
    qsizetype last = argument.size();
    while (first < last && engineBlank(argument[first]))
        ++first;
    while (last > first && engineBlank(argument[last - 1]))
        --last;
    return argument.mid(first, last - first);
}

std::optional<EngineSwitch> engineSwitch(const QString& argument) {
    const QString text = engineTrimmed(argument);
    const qsizetype prefix = text.startsWith(QLatin1String("--")) ? 2
                             : text.startsWith(QLatin1Char('-'))  ? 1
                                                                  : 0;
    if (prefix == 0 || prefix == text.size())
        return std::nullopt;
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    EngineSwitch result;
    result.key = text.mid(prefix, equals < 0 ? -1 : equals - prefix);
    if (equals >= 0)
        result.value = text.mid(equals + 1);
    return result;
}

QStringList engineArguments(const QString& flags) {
    // As the engine splits the variable: at spaces only (a tab stays inside its
    // argument); a double quote opens or closes a part that keeps its spaces, and the
    // quotes themselves are dropped, so `""` between spaces is an empty argument.
    QStringList arguments;
    QString argument;
    enum { between, quoted, unquoted } state = between;
    for (const QChar c : flags) {
        switch (state) {
        case between:
            if (c == QLatin1Char('"'))
                state = quoted;
            else if (c != QLatin1Char(' ')) {
                argument += c;
                state = unquoted;
            }
            break;
        case quoted:
            if (c == QLatin1Char('"'))
                state = unquoted;
            else
                argument += c;
            break;
        case unquoted:
            if (c == QLatin1Char('"'))
                state = quoted;
            else if (c == QLatin1Char(' ')) {
                arguments.append(argument);
                argument.clear();
                state = between;
            } else
                argument += c;
            break;
        }
    }
    if (!argument.isEmpty())
        arguments.append(argument);
    return arguments;
}

UserEngineSwitches userEngineSwitches(const std::optional<QByteArray>& variable,
                                      const QStringList& programArguments) {
    if (variable)
        return {QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"),
                engineArguments(QString::fromLocal8Bit(*variable))};
    // The engine looks for the marker in any letter case.
    for (qsizetype i = 1; i < programArguments.size(); ++i)
        if (programArguments[i].compare(QLatin1String("--webEngineArgs"), Qt::CaseInsensitive) == 0)
            return {QStringLiteral("--webEngineArgs"), programArguments.mid(i + 1)};
    return {};
}

QStringList allowedEngineSwitches() {
    QStringList names;
    for (const Allowed& entry : kAllowed)
        names.append(QLatin1String(entry.name));
    return names;
}

QStringList allowedEngineFeatures() {
    QStringList names;
    for (const char* feature : kAllowedFeatures)
        names.append(QLatin1String(feature));
    return names;
}

EngineStart engineStart(const QStringList& userArguments, int relayPort) {
    EngineStart start;
    QStringList kept;
    QStringList enabled;
    QStringList disabled;
    bool ended = false;
    for (const QString& argument : userArguments) {
        // Each argument judged as the engine reads it: trimmed of its blanks. A lone "--"
        // ends the engine's switches, so nothing after it is a switch to take.
        const QString text = engineTrimmed(argument);
        if (ended || text == QLatin1String("--")) {
            ended = true;
            if (!text.isEmpty())
                start.dropped.append(text);
            continue;
        }
        const auto option = engineSwitch(text);
        const Allowed* entry = option ? allowed(option->key) : nullptr;
        if (entry == nullptr || !fits(entry->value, option->value)) {
            if (!text.isEmpty())
                start.dropped.append(text);
            continue;
        }
        switch (entry->value) {
        case Value::none:
            kept.append(QStringLiteral("--") + option->key);
            break;
        case Value::number:
        case Value::word:
            kept.append(QStringLiteral("--") + option->key + QLatin1Char('=') + option->value);
            break;
        case Value::features: {
            // The engine keeps only the last of several: here every allowed one counts.
            QStringList& into = option->key == kEnabledFeatures ? enabled : disabled;
            QStringList refused;
            for (const QString& part : option->value.split(QLatin1Char(','))) {
                const QString name = part.trimmed();
                if (allowedFeature(name)) {
                    if (!into.contains(name))
                        into.append(name);
                } else if (!name.isEmpty()) {
                    refused.append(name);
                }
            }
            if (!refused.isEmpty())
                start.dropped.append(QStringLiteral("--") + option->key + QLatin1Char('=') +
                                     refused.join(QLatin1Char(',')));
            break;
        }
        }
    }
    // The program's switches last, its disabled features joined with the user's.
    for (const QString& own : enginePeerSwitches(relayPort)) {
        const auto option = engineSwitch(own);
        if (option && option->key == kDisabledFeatures)
            disabled.append(option->value);
        else
            kept.append(own);
    }
    if (!enabled.isEmpty())
        kept.append(QStringLiteral("--") + kEnabledFeatures + QLatin1Char('=') +
                    enabled.join(QLatin1Char(',')));
    kept.append(QStringLiteral("--") + kDisabledFeatures + QLatin1Char('=') +
                disabled.join(QLatin1Char(',')));
    // Each argument quoted whole, so a blank inside one stays inside it; no kept argument
    // holds a quote (names and values are letters, digits and a few signs).
    QString flags;
    for (const QString& argument : kept)
        flags +=
            (flags.isEmpty() ? QStringLiteral("\"") : QStringLiteral(" \"")) + argument + QLatin1Char('"');
    start.flags = flags.toLocal8Bit();
    return start;
}

QString droppedSwitchesLine(const UserEngineSwitches& given, const QStringList& dropped) {
    if (dropped.isEmpty())
        return {};
    constexpr qsizetype argumentLimit = 200;
    constexpr qsizetype lineLimit = 2000;
    QStringList shown;
    for (const QString& argument : dropped)
        shown.append(argument.size() > argumentLimit ? argument.left(argumentLimit) + QChar(0x2026)
                                                     : argument);
    QString list = shown.join(QLatin1Char(' '));
    if (list.size() > lineLimit)
        list = list.left(lineLimit) + QChar(0x2026);
    const QString where = given.source == QLatin1String("--webEngineArgs")
                              ? QStringLiteral("the program's arguments after --webEngineArgs")
                              : given.source;
    return PluginLog::sanitized(
        QStringLiteral("KyroZand: web pages start without these switches of %1 (the web engine takes only "
                       "the rendering and GPU switches the README lists): %2")
            .arg(where, list));
}

} // namespace kyrozand::web
