#pragma once

// The web engine side of the workflow editor, in a module the program loads when the
// editor window first opens: the program itself never links the web engine, whose
// start alone would cost every launch time and memory.

#include <QUrl>

#include <functional>
#include <string>

class QWidget;

namespace kyrozand {

struct AutomationWebHooks {
    using Received = std::function<void(const std::string& body, const QUrl& frameUrl, bool mainFrame)>;
    // Whether the page may navigate to `url` (main frame or subframe).
    std::function<bool(const QUrl& url)> allowsNavigation;
    // Whether the page may load `url` at all (the page, its scripts and styles).
    std::function<bool(const QUrl& url)> allowsResource;
    // One message the page posted: its JSON text and the URL the main frame shows.
    Received received;
    // The page's renderer ended (killed or crashed): nothing of the page is left, and
    // the view shows nothing until the page is loaded again.
    std::function<void()> pageEnded;
};

class AutomationWebSurface {
public:
    virtual ~AutomationWebSurface() = default;
    // The view; owned by the parent it was made with.
    [[nodiscard]] virtual QWidget* widget() const = 0;
    virtual void load(const QUrl& page) = 0;
    // Evaluates `script` in the main frame's page world; the result is ignored.
    virtual void evaluate(const QString& script) = 0;
    // The same, handing the result (as JSON text) to `done`.
    virtual void evaluate(const QString& script, std::function<void(const QString& json)> done) = 0;
};

inline constexpr const char* automationWebSurfaceEntry = "kyrozand_create_automation_web_surface";
using CreateAutomationWebSurface = AutomationWebSurface* (*)(QWidget* parent, AutomationWebHooks hooks);

} // namespace kyrozand
