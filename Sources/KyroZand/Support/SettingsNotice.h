#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

namespace kyrozand {

class UserDefaults;

// Tells the user when the settings file could not be read or saved: the sentence is
// shown at the top of the settings window, and each distinct sentence once as a
// desktop notification, when one can be shown.
class SettingsNotice final : public QObject {
    Q_OBJECT
public:
    // Posts one desktop notification; the default sends it to
    // org.freedesktop.Notifications without waiting for an answer.
    using Notifier = std::function<void(const QString& summary, const QString& body)>;

    // The notice of the running session, following `UserDefaults::shared()`.
    [[nodiscard]] static SettingsNotice& shared();

    explicit SettingsNotice(UserDefaults& defaults, Notifier notifier = {}, QObject* parent = nullptr);

    // The sentence to show, empty when all is well.
    [[nodiscard]] const QString& text() const { return text_; }

    // Sends the notification for a problem found while loading, once. Called when the
    // application has finished launching, so that the desktop can show it.
    void announce();

    // Sends one notification through the session bus, asynchronously.
    static void notifyDesktop(const QString& summary, const QString& body);

Q_SIGNALS:
    void textChanged(const QString& text);

private:
    void follow(const QString& problem);

    Notifier notifier_;
    QString text_;
    QSet<QString> notified_;
};

} // namespace kyrozand
