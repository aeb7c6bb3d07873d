/*
 * Hands the settings file's problem to FileNotice: the one already known goes in at construction,
 * later ones through the signal, so a failure before the notice existed still counts.
 */
#include "Support/SettingsNotice.h"

#include "Support/UserDefaults.h"

#include <QCoreApplication>

namespace kyrozand {

SettingsNotice& SettingsNotice::shared() {
    static SettingsNotice* instance =
        new SettingsNotice(UserDefaults::shared(), {}, QCoreApplication::instance());
    return *instance;
}

SettingsNotice::SettingsNotice(UserDefaults& defaults, Notifier notifier, QObject* parent)
    : FileNotice(QStringLiteral("KyroZand settings"), defaults.problem(), std::move(notifier), parent) {
    connect(&defaults, &UserDefaults::problemChanged, this, &FileNotice::report);
}

} // namespace kyrozand
