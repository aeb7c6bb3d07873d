#include "Support/SettingsNotice.h"

#include "Support/UserDefaults.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QVariantMap>

namespace kyrozand {

SettingsNotice& SettingsNotice::shared() {
    static SettingsNotice* instance =
        new SettingsNotice(UserDefaults::shared(), {}, QCoreApplication::instance());
    return *instance;
}

SettingsNotice::SettingsNotice(UserDefaults& defaults, Notifier notifier, QObject* parent)
    : QObject(parent), notifier_(notifier ? std::move(notifier) : Notifier(&SettingsNotice::notifyDesktop)),
      text_(defaults.problem()) {
    connect(&defaults, &UserDefaults::problemChanged, this, &SettingsNotice::follow);
}

void SettingsNotice::announce() {
    if (text_.isEmpty() || notified_.contains(text_))
        return;
    notified_.insert(text_);
    notifier_(QStringLiteral("KyroZand settings"), text_);
}

void SettingsNotice::follow(const QString& problem) {
    if (problem == text_)
        return;
    text_ = problem;
    Q_EMIT textChanged(text_);
    announce();
}

void SettingsNotice::notifyDesktop(const QString& summary, const QString& body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // The body is plain text: servers that understand markup would read "<" and "&"
    // in a path as markup.
    QString plain = body;
    plain.replace(QLatin1Char('&'), QLatin1String("&amp;"))
        .replace(QLatin1Char('<'), QLatin1String("&lt;"))
        .replace(QLatin1Char('>'), QLatin1String("&gt;"));
    call << QStringLiteral("KyroZand") << 0u << QString() << summary << plain << QStringList()
         << QVariantMap() << -1;
    // Nobody waits for the answer; a desktop without a notification server simply
    // shows nothing.
    (void)bus.asyncCall(call);
}

} // namespace kyrozand
