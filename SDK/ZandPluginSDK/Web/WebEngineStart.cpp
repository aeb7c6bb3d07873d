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
constexpr const char* kLinuxAccessibility = "QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY";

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

} // namespace

FrameRelay* frameRelay() {
    return sharedRelay();
}

EngineRefusal engineRefusal() {
    return refused;
}

static_assert(int(EngineRefusal::thread) == int(WebEngineRefusal::thread) &&
              int(EngineRefusal::remoteDebugging) == int(WebEngineRefusal::remoteDebugging) &&
              int(EngineRefusal::port) == int(WebEngineRefusal::port));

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
// variable is put back at once, so no program started later inherits it. The sandbox
// is the engine's own choice (QTWEBENGINE_DISABLE_SANDBOX, which running as root
// needs), never a switch of the user's.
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
    // The user's switches from wherever the engine would have read them, the program's
    // arguments included: the variable set here replaces those for the engine.
    const UserEngineSwitches given = userEngineSwitches(
        had ? std::optional<QByteArray>(before) : std::nullopt, QCoreApplication::arguments());
    const EngineStart start = engineStart(given.arguments, port);
    if (const QString line = droppedSwitchesLine(given, start.dropped); !line.isEmpty())
        qWarning().noquote() << line;
    qputenv(kChromiumFlags, start.flags);
    // On Linux the engine hands its pages to screen readers only when this variable is
    // set as it starts (it reads it once, then follows whether an assistive technology
    // listens). Without it a page is one empty document to a screen reader. A value of
    // the user's is kept.
    const bool hadAccessibility = qEnvironmentVariableIsSet(kLinuxAccessibility);
    if (!hadAccessibility)
        qputenv(kLinuxAccessibility, "1");
    delete new QWebEngineProfile();
    if (!hadAccessibility)
        qunsetenv(kLinuxAccessibility);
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
