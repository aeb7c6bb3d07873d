#pragma once

// A plugin's latest video frame, letterboxed on a dark fill, or the placeholder while
// the host holds no frame for it. Follows the host's frames as they come and go.

#include <QPointer>
#include <QWidget>

#include <string>

namespace kyrozand {

class NativePluginStore;

class PluginMediaArea final : public QWidget {
    Q_OBJECT
public:
    PluginMediaArea(NativePluginStore& store, std::string pluginID, QString status, int height,
                    QWidget* parent = nullptr);

    [[nodiscard]] bool showsFrame() const;
    // The placeholder's line, from a newer dashboard.
    void setStatus(const QString& status);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<NativePluginStore> store_;
    std::string pluginID_;
    QString status_;
};

} // namespace kyrozand
