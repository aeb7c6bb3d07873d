#pragma once

#include <QWidget>

class QLabel;

namespace kyrozand {

class SettingsNotice;

// The strip at the top of the settings window that tells the user about a settings
// file that could not be read or saved. Hidden while there is nothing to tell.
class SettingsNoticeBanner final : public QWidget {
    Q_OBJECT
public:
    explicit SettingsNoticeBanner(SettingsNotice& notice, QWidget* parent = nullptr);

    [[nodiscard]] QString text() const;

private:
    void show(const QString& text);

    QLabel* label_;
};

} // namespace kyrozand
