// The desktop's calendar application, reached through the applications registered
// with GIO. It lives in the calendar module, which links GIO anyway, so that the program
// itself does not (see Features/Calendar/CalendarAppLauncher.h).

#include <QtGlobal>

#include <gio/gio.h>

#include <cstdio>

extern "C" Q_DECL_EXPORT bool kyrozand_calendar_open_link(const char* scheme, const char* link) {
    GAppInfo* app = g_app_info_get_default_for_uri_scheme(scheme);
    if (!app)
        return false;
    GList uris{const_cast<char*>(link), nullptr, nullptr};
    GError* error = nullptr;
    const bool launched = g_app_info_launch_uris(app, &uris, nullptr, &error);
    if (error) {
        std::fprintf(stderr, "KyroZand: the calendar link did not open: %s\n", error->message);
        g_clear_error(&error);
    }
    g_object_unref(app);
    return launched;
}

extern "C" Q_DECL_EXPORT void kyrozand_calendar_launch_app() {
    GAppInfo* app = g_app_info_get_default_for_type("text/calendar", FALSE);
    if (!app)
        return;
    GError* error = nullptr;
    if (!g_app_info_launch(app, nullptr, nullptr, &error) && error)
        std::fprintf(stderr, "KyroZand: the calendar application did not start: %s\n", error->message);
    g_clear_error(&error);
    g_object_unref(app);
}
