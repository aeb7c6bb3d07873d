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
// object is gone.
FrameRelay* relay = nullptr;

void endRelay() {
    delete std::exchange(relay, nullptr);
}

// Switches of the engine that would loosen what enginePeerSwitches() sets: another
// proxy (or none, or one found by auto-detection or a script), another WebRTC policy,
// and rules that would resolve the proxy's address to another. The engine takes "-" as
// well as "--" before a switch.
bool loosens(const QString& argument) {
    static const QStringList names = {QStringLiteral("no-proxy-server"),
                                      QStringLiteral("proxy-auto-detect"),
                                      QStringLiteral("proxy-pac-url"),
                                      QStringLiteral("proxy-server"),
                                      QStringLiteral("proxy-bypass-list"),
                                      QStringLiteral("force-webrtc-ip-handling-policy"),
                                      QStringLiteral("winhttp-proxy-resolver"),
                                      QStringLiteral("host-resolver-rules"),
                                      QStringLiteral("host-rules")};
    QString name = argument;
    if (name.startsWith(QLatin1String("--")))
        name.remove(0, 2);
    else if (name.startsWith(QLatin1Char('-')))
        name.remove(0, 1);
    else
        return false;
    name = name.section(QLatin1Char('='), 0, 0);
    return names.contains(name);
}

} // namespace

FrameRelay* frameRelay() {
    return relay;
}

QStringList enginePeerSwitches(int relayPort) {
    return {
        // A peer connection gets no UDP at all (no host or STUN candidates, no UDP
        // relay), and its TCP goes only through the engine's proxy.
        QStringLiteral("--force-webrtc-ip-handling-policy=disable_non_proxied_udp"),
        // Every connection of the engine goes through the proxy, a peer connection's TCP
        // (a TURN relay) as well: a relay of this process that tunnels only to the
        // origins of the HTTPS documents shown views declared.
        QStringLiteral("--proxy-server=http://127.0.0.1:%1").arg(relayPort),
        // Loopback is not exempt (the engine's default), except plain HTTP to
        // 127.0.0.1, which only a plugin's own declared frames use; a peer connection is
        // never plain HTTP.
        QStringLiteral("--proxy-bypass-list=<-loopback>;http://127.0.0.1"),
    };
}

QStringList engineArguments(const QString& flags) {
    // As the engine reads the variable: arguments split at blanks, a double quote opens
    // or closes a part that keeps its blanks, and the quotes themselves are dropped.
    QStringList arguments;
    QString argument;
    bool quoted = false;
    bool started = false;
    for (const QChar c : flags) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            started = true;
        } else if (c == QLatin1Char(' ') && !quoted) {
            if (started && !argument.isEmpty())
                arguments.append(argument);
            argument.clear();
            started = false;
        } else {
            argument += c;
            started = true;
        }
    }
    if (!argument.isEmpty())
        arguments.append(argument);
    return arguments;
}

QByteArray engineFlags(const QByteArray& given, int relayPort) {
    QStringList kept;
    bool switches = true;
    for (const QString& argument : engineArguments(QString::fromLocal8Bit(given))) {
        if (argument == QLatin1String("--"))
            switches = false;
        if (!switches || !loosens(argument))
            kept.append(argument);
    }
    // Before a lone "--", after which the engine reads no switch.
    const auto end = kept.indexOf(QStringLiteral("--"));
    const QStringList own = enginePeerSwitches(relayPort);
    for (int i = 0; i < own.size(); ++i)
        kept.insert(end < 0 ? kept.size() : end + i, own[i]);
    // Each argument quoted whole, so a blank inside one stays inside it.
    QString flags;
    for (const QString& argument : kept)
        flags +=
            (flags.isEmpty() ? QStringLiteral("\"") : QStringLiteral(" \"")) + argument + QLatin1Char('"');
    return flags.toLocal8Bit();
}

namespace {

// The engine reads its switches once, when the first profile is made, and only from
// this variable (which, when set, also replaces the program's own arguments). The
// variable is put back at once, so no program started later inherits it.
bool startEngineWithoutPeerTraffic() {
    static bool started = false;
    if (started)
        return true;
    auto made = std::make_unique<FrameRelay>();
    if (made->port() == 0) {
        qWarning().noquote() << QStringLiteral(
            "KyroZand: web pages cannot open: no loopback port could be held to close their network.");
        return false;
    }
    relay = made.release();
    qAddPostRoutine(endRelay);
    const int port = relay->port();
    started = true;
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
