#include "Features/Calendar/CalendarAppLauncher.h"

#include <QDebug>
#include <QUrl>

#include <gio/gio.h>

namespace kyrozand::CalendarAppLauncher {

bool openLink(const QString& link) {
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    GAppInfo* app = g_app_info_get_default_for_uri_scheme(url.scheme().toUtf8().constData());
    if (!app)
        return false;
    const QByteArray text = link.toUtf8();
    GList uris{const_cast<char*>(text.constData()), nullptr, nullptr};
    GError* error = nullptr;
    const bool launched = g_app_info_launch_uris(app, &uris, nullptr, &error);
    if (error) {
        qInfo().noquote() << "KyroZand: the calendar link did not open:" << error->message;
        g_clear_error(&error);
    }
    g_object_unref(app);
    return launched;
}

void launch() {
    GAppInfo* app = g_app_info_get_default_for_type("text/calendar", FALSE);
    if (!app)
        return;
    GError* error = nullptr;
    if (!g_app_info_launch(app, nullptr, nullptr, &error) && error)
        qInfo().noquote() << "KyroZand: the calendar application did not start:" << error->message;
    g_clear_error(&error);
    g_object_unref(app);
}

} // namespace kyrozand::CalendarAppLauncher
