#pragma once

// A snapshot action the user pressed on the plugin's stage. An action without a
// confirmation is sent at once; one with a confirmation first asks, in a question on
// the window that shows the stage, with the plugin's own sentence and the buttons
// "Cancel" and the action's label. The answer sends the action only while the
// plugin's current snapshot still offers it unchanged and enabled; a snapshot that
// changes or drops it meanwhile closes the question unanswered.

#include <QObject>
#include <QPointer>

#include <string>

#include "zand/PluginDisplayAction.h"

class QMessageBox;
class QWidget;

namespace kyrozand {

class NativePluginStore;

class PluginActionQuestion final : public QObject {
    Q_OBJECT
public:
    // Sends `action` of `pluginID`, or asks about it first. The question opens on the
    // next turn of the event loop, window-modal on `anchor`'s window, and is asked at
    // most once at a time per window.
    static void press(QWidget& anchor, NativePluginStore& store, const std::string& pluginID,
                      const zand::PluginAction& action);

    // The question shown on `window`, if one is.
    [[nodiscard]] static QMessageBox* shownOn(const QWidget* window);

private:
    PluginActionQuestion(QWidget& window, NativePluginStore& store, std::string pluginID,
                         zand::PluginAction action);

    void ask();
    // Whether the plugin's current snapshot offers the action as it was asked about.
    [[nodiscard]] bool stillOffered() const;

    QPointer<QWidget> window_;
    QPointer<NativePluginStore> store_;
    std::string pluginID_;
    zand::PluginAction action_;
    QPointer<QMessageBox> question_;
};

} // namespace kyrozand
