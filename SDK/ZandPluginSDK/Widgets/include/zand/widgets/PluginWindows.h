#pragma once

// The windows a plugin application opens of its own, kept under ids the plugin
// chooses: asking for an id again brings its window forward with new content instead
// of opening a second one. A window the user closes is only hidden and stays
// registered; `close` and `closeAll` let it go. Main thread only.

#include <QSize>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <string>

class QWidget;

namespace zand {

class PluginWindows {
public:
    PluginWindows();
    ~PluginWindows();
    PluginWindows(const PluginWindows&) = delete;
    PluginWindows& operator=(const PluginWindows&) = delete;

    // A new window is `size` large and centred on the screen's free area; a known one
    // keeps its frame. Either way it takes the title and the content `content` builds
    // (called once), and comes to the front.
    void show(const std::string& id, const QString& title, QSize size,
              const std::function<QWidget*()>& content);
    void close(const std::string& id);
    void closeAll();

    // The window registered under `id`, or null.
    [[nodiscard]] QWidget* window(const std::string& id) const;

private:
    std::map<std::string, std::unique_ptr<QWidget>> windows_;
};

} // namespace zand
