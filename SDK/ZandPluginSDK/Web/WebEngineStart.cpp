#include "WebEngineStart.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineUrlScheme>
#include <QtDebug>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <utility>

#include "FrameRelay.h"
#include "Plugins/PluginLog.h"
#include "Plugins/Views/WebEngineRefusal.h"
#include "zand/LogBudget.h"

QT_BEGIN_NAMESPACE
// Qt's own hook for a share context made after the application object, as the web
// engine's own start-up does it.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
QT_END_NAMESPACE

namespace kyrozand::web {

namespace {

constexpr const char* kChromiumFlags = "QTWEBENGINE_CHROMIUM_FLAGS";

// The engine's proxy, made with the engine; its thread ends before the application
// object is gone. One per process, whichever module started the engine: each module
// that starts it has its own copy of this file, so the relay is kept on the
// application object, where every copy finds it.
constexpr const char* kRelayProperty = "kyrozand.web.frameRelay";

FrameRelay* sharedRelay() {
    QCoreApplication* app = QCoreApplication::instance();
    return app ? static_cast<FrameRelay*>(app->property(kRelayProperty).value<void*>()) : nullptr;
}

void endRelay() {
    FrameRelay* ending = sharedRelay();
    if (ending != nullptr)
        QCoreApplication::instance()->setProperty(kRelayProperty, QVariant());
    delete ending;
}

// Why the last start did not happen.
EngineRefusal refused = EngineRefusal::none;

// Switches of the engine that would loosen what enginePeerSwitches() sets: another
// proxy (or none, or one found by auto-detection or a script), another WebRTC policy,
// rules that would resolve the proxy's address to another, and remote debugging, which
// hands every page (its script, its bridge to the program) to whoever reaches its port
// or pipe.
bool loosens(const QString& key) {
    static const QStringList names = {QStringLiteral("no-proxy-server"),
                                      QStringLiteral("proxy-auto-detect"),
                                      QStringLiteral("proxy-pac-url"),
                                      QStringLiteral("proxy-server"),
                                      QStringLiteral("proxy-bypass-list"),
                                      QStringLiteral("force-webrtc-ip-handling-policy"),
                                      QStringLiteral("webrtc-ip-handling-policy"),
                                      QStringLiteral("winhttp-proxy-resolver"),
                                      QStringLiteral("host-resolver-rules"),
                                      QStringLiteral("host-rules"),
                                      QStringLiteral("remote-debugging-port"),
                                      QStringLiteral("remote-debugging-pipe"),
                                      QStringLiteral("remote-debugging-address")};
    return names.contains(key);
}

// The engine's feature switch that the program adds to rather than replaces (the
// engine keeps only the last switch of one name).
constexpr QLatin1String kDisabledFeatures("disable-features");

// The blanks the engine trims from both ends of every argument before it reads it.
bool engineBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') ||
           c == QLatin1Char('\v') || c == QLatin1Char('\f') || c == QLatin1Char('\r');
}

} // namespace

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

FrameRelay* frameRelay() {
    return sharedRelay();
}

EngineRefusal engineRefusal() {
    return refused;
}

static_assert(int(EngineRefusal::thread) == int(WebEngineRefusal::thread) &&
              int(EngineRefusal::remoteDebugging) == int(WebEngineRefusal::remoteDebugging) &&
              int(EngineRefusal::port) == int(WebEngineRefusal::port));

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

QByteArray engineFlags(const QByteArray& given, int relayPort) {
    // Each argument judged as the engine will read it: trimmed of its blanks, a lone
    // "--" ending the switches. What is kept is written out trimmed, so the engine
    // reads exactly what was judged; nothing after a "--" is kept (the engine would
    // read no switch there, and the program's own must come after the user's).
    QStringList kept;
    QStringList disabled;
    for (const QString& argument : engineArguments(QString::fromLocal8Bit(given))) {
        const QString text = engineTrimmed(argument);
        if (text == QLatin1String("--"))
            break;
        const auto option = engineSwitch(text);
        if (!option || loosens(option->key))
            continue;
        if (option->key == kDisabledFeatures) {
            if (!option->value.isEmpty())
                disabled.append(option->value);
            continue;
        }
        kept.append(text);
    }
    // The program's switches last: of two switches of one name the engine keeps the
    // last, and none of the user's is left to contend with them anyway.
    for (const QString& own : enginePeerSwitches(relayPort)) {
        const auto option = engineSwitch(own);
        if (option && option->key == kDisabledFeatures)
            disabled.append(option->value);
        else
            kept.append(own);
    }
    kept.append(QStringLiteral("--") + kDisabledFeatures + QLatin1Char('=') +
                disabled.join(QLatin1Char(',')));
    // Each argument quoted whole, so a blank inside one stays inside it; no argument
    // the engine's split made holds a quote.
    QString flags;
    for (const QString& argument : kept)
        flags +=
            (flags.isEmpty() ? QStringLiteral("\"") : QStringLiteral(" \"")) + argument + QLatin1Char('"');
    return flags.toLocal8Bit();
}

namespace {

// Each reason once in the log, however often a view asks and whichever module asks.
void logRefusal(EngineRefusal reason) {
    static constexpr const char* kSaid = "kyrozand.web.refusalsSaid";
    QCoreApplication* app = QCoreApplication::instance();
    const int said = app ? app->property(kSaid).toInt() : 0;
    if ((said & (1 << int(reason))) != 0)
        return;
    if (app)
        app->setProperty(kSaid, said | (1 << int(reason)));
    switch (reason) {
    case EngineRefusal::none:
        break;
    case EngineRefusal::port:
        qWarning().noquote() << QStringLiteral(
            "KyroZand: web pages cannot open: no loopback port could be held to close their network.");
        break;
    case EngineRefusal::thread:
        qWarning().noquote() << QStringLiteral(
            "KyroZand: web pages cannot open now: the system refused a new thread.");
        break;
    case EngineRefusal::remoteDebugging:
        qWarning().noquote() << QStringLiteral(
            "KyroZand: web pages do not open while QTWEBENGINE_REMOTE_DEBUGGING is set: remote debugging "
            "would hand them to every account on this computer.");
        break;
    }
}

// The engine reads its switches once, when the first profile is made, and only from
// this variable (which, when set, also replaces the program's own arguments). The
// variable is put back at once, so no program started later inherits it.
bool startEngineWithoutPeerTraffic() {
    if (sharedRelay() != nullptr)
        return true;
    // The engine opens its debugging port for this variable alone, whatever its
    // switches say: it is not started at all.
    if (qEnvironmentVariableIsSet("QTWEBENGINE_REMOTE_DEBUGGING")) {
        refused = EngineRefusal::remoteDebugging;
        logRefusal(refused);
        return false;
    }
    auto made = std::make_unique<FrameRelay>();
    if (made->port() == 0) {
        // A refused thread may be granted later: the next view tries again.
        refused =
            made->failure() == FrameRelay::Failure::thread ? EngineRefusal::thread : EngineRefusal::port;
        logRefusal(refused);
        return false;
    }
    refused = EngineRefusal::none;
    const int port = made->port();
    QCoreApplication::instance()->setProperty(kRelayProperty, QVariant::fromValue<void*>(made.release()));
    qAddPostRoutine(endRelay);
    const bool had = qEnvironmentVariableIsSet(kChromiumFlags);
    const QByteArray before = qgetenv(kChromiumFlags);
    qputenv(kChromiumFlags, engineFlags(before, port));
    delete new QWebEngineProfile();
    if (had)
        qputenv(kChromiumFlags, before);
    else
        qunsetenv(kChromiumFlags);
    return true;
}

// One budget per kind of page, and the timer that writes its count when a minute
// with lines left out is over and no line came since.
struct ConsoleBudget {
    zand::LogBudget budget;
    QTimer* timer = nullptr;
};

void writeLeftOut(std::uint64_t count, const QString& kindPlural) {
    if (count > 0)
        qWarning().noquote() << QStringLiteral(
                                    "KyroZand: %1 more lines from %2 were left out of the log in the "
                                    "last minute.")
                                    .arg(QString::number(count), kindPlural);
}

// The timer goes off when the open minute with lines left out is over.
void scheduleCount(ConsoleBudget& entry, zand::LogBudget::Clock::time_point now) {
    const auto due = entry.budget.due();
    if (!due)
        return;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - now);
    entry.timer->start(std::max(wait, std::chrono::milliseconds(0)) + std::chrono::milliseconds(1));
}

// A page's text as one line of the log: its line breaks read as blanks, and every other
// control or format character (a terminal's escape sequences, a bell, a backspace, a
// bidirectional override) goes through the log's one sanitizer.
QString oneLine(QString text, int limit) {
    for (QChar& c : text)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x2028) || c == QChar(0x2029) ||
            c == QChar(0x85) || c == QLatin1Char('\v') || c == QLatin1Char('\f'))
            c = QLatin1Char(' ');
    if (text.size() > limit)
        text = text.left(limit) + QChar(0x2026);
    return PluginLog::sanitized(text);
}

} // namespace

void logConsoleMessage(const QString& kind, const QString& kindPlural,
                       QWebEnginePage::JavaScriptConsoleMessageLevel level, const QString& message,
                       int lineNumber, const QString& sourceID) {
    if (level == QWebEnginePage::InfoMessageLevel)
        return;
    static std::map<QString, ConsoleBudget> budgets;
    ConsoleBudget& entry = budgets[kind];
    const auto now = zand::LogBudget::Clock::now();
    const auto take = entry.budget.take(now);
    writeLeftOut(take.leftOut, kindPlural);
    if (take.write) {
        // One pass over the pattern: the page's text is never read for placeholders.
        qWarning().noquote() << QStringLiteral("KyroZand: %1 %2:%3: %4")
                                    .arg(kind, oneLine(sourceID, 200), QString::number(lineNumber),
                                         oneLine(message, 1000));
        return;
    }
    if (entry.timer == nullptr) {
        entry.timer = new QTimer(QCoreApplication::instance());
        entry.timer->setSingleShot(true);
        QObject::connect(entry.timer, &QTimer::timeout, entry.timer, [&entry, kindPlural] {
            const auto at = zand::LogBudget::Clock::now();
            writeLeftOut(entry.budget.expire(at), kindPlural);
            scheduleCount(entry, at);
        });
    }
    if (!entry.timer->isActive())
        scheduleCount(entry, now);
}

bool prepareEngine() {
    // Several modules may call this; the scheme is registered by the first.
    if (QWebEngineUrlScheme::schemeByName(QByteArrayLiteral("zand-view")).name().isEmpty()) {
        QWebEngineUrlScheme scheme(QByteArrayLiteral("zand-view"));
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
        scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
    // The engine's views are Qt Quick items inside widgets. Composed through OpenGL
    // into the panel (a translucent, masked tool window re-created for it) they stay
    // blank; drawn by Qt Quick's software renderer they show. The program has no other
    // Qt Quick content, so only web views take this path.
    if (QQuickWindow::graphicsApi() != QSGRendererInterface::Software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    if (QOpenGLContext::globalShareContext() == nullptr) {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        auto* context = new QOpenGLContext(QCoreApplication::instance());
        if (context->create())
            qt_gl_set_global_share_context(context);
        else
            delete context;
    }
    return startEngineWithoutPeerTraffic();
}

void evaluateToJson(QWebEnginePage& page, const QString& script, std::function<void(const QString&)> done) {
    page.runJavaScript(QStringLiteral("JSON.stringify((function(){ return (") + script +
                           QStringLiteral("); })())"),
                       QWebEngineScript::MainWorld,
                       [done = std::move(done)](const QVariant& result) { done(result.toString()); });
}

} // namespace kyrozand::web
