/*
 * Keeps a registry of top-level windows, at most one per id, in windows_. Showing an id builds its
 * window on first use and later reuses it, with the content made afresh each time. Closing moves
 * ownership out of the registry and leaves the deletion to the event loop, so code running inside
 * a window can close it.
 */
#include "zand/widgets/PluginWindows.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

namespace zand {

namespace {

// No screen lies under the pointer when screenAt returns null; the primary screen can be null too,
// so the caller checks again.
QScreen* screenForNewWindow() {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    return screen != nullptr ? screen : QGuiApplication::primaryScreen();
}

} // namespace

PluginWindows::PluginWindows() = default;

PluginWindows::~PluginWindows() {
    closeAll();
}

void PluginWindows::show(const std::string& id, const QString& title, QSize size,
                         const std::function<QWidget*()>& content) {
    auto found = windows_.find(id);
    if (found == windows_.end()) {
        auto window = std::make_unique<QWidget>(nullptr, Qt::Window);
        // Closing only hides it; the registry lets it go. Nor does closing the plugin's
        // last window end the plugin application.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->setAttribute(Qt::WA_QuitOnClose, false);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        window->resize(size);
        if (QScreen* screen = screenForNewWindow()) {
            const QRect free = screen->availableGeometry();
            // A 400 by 300 window starts 200 left of and 150 above the centre of the free area.
            window->move(free.center() - QPoint(size.width() / 2, size.height() / 2));
        }
        found = windows_.emplace(id, std::move(window)).first;
    }
    QWidget* window = found->second.get();
    window->setWindowTitle(title);
    QLayout* layout = window->layout();
    // takeAt hands over the layout item but not its widget. The item is deleted here; the widget
    // goes later, since show may be running from one of its own handlers.
    while (QLayoutItem* old = layout->takeAt(0)) {
        if (QWidget* widget = old->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete old;
    }
    // An empty function or a null view leaves the window blank, but it is still shown.
    if (QWidget* view = content ? content() : nullptr)
        layout->addWidget(view);
    window->show();
    window->raise();
    window->activateWindow();
}

void PluginWindows::close(const std::string& id) {
    auto found = windows_.find(id);
    if (found == windows_.end())
        return;
    // Let go at the next turn: the call may come from inside the window itself.
    QWidget* window = found->second.release();
    // The pointer was released above, so erasing the entry destroys no widget, and a later show
    // with this id builds a new window.
    windows_.erase(found);
    window->close();
    window->deleteLater();
}

void PluginWindows::closeAll() {
    // The registry is emptied before the first window closes, so code run by a close finds no
    // entry here.
    auto windows = std::move(windows_);
    windows_.clear();
    for (auto& [id, window] : windows) {
        QWidget* released = window.release();
        released->close();
        released->deleteLater();
    }
}

QWidget* PluginWindows::window(const std::string& id) const {
    const auto found = windows_.find(id);
    return found == windows_.end() ? nullptr : found->second.get();
}

} // namespace zand
