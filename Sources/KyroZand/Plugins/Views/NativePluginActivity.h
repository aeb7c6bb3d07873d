#pragma once

// The closed panel's one line about the display's native plugin: its own activity
// text, or "Plugin unavailable" while it has published nothing. Takes no space when
// no plugin qualifies.

#include <QPointer>
#include <QWidget>

class QLabel;

namespace kyrozand {

class ModuleStageStore;
class NativePluginStore;

class NativePluginActivity final : public QWidget {
    Q_OBJECT
public:
    static constexpr int maximumWidth = 140;

    NativePluginActivity(QString displayID, ModuleStageStore& selection, NativePluginStore& store,
                         QWidget* parent = nullptr);

    [[nodiscard]] QString text() const;

private:
    void refresh();

    QString displayID_;
    QPointer<ModuleStageStore> selection_;
    QPointer<NativePluginStore> store_;
    QLabel* label_ = nullptr;
    QString full_;
};

} // namespace kyrozand
