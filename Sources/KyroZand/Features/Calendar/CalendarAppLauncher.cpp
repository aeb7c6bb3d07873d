/*
 * Hands a link to a calendar application, or starts one, through functions looked up by name in
 * the calendar module at each call. Without the module, `openLink` returns false and `launch` does
 * nothing beyond the log line.
 */
#include "Features/Calendar/CalendarAppLauncher.h"

#include <QLibrary>
#include <QUrl>

#include <cstdio>

#include "Support/AppPaths.h"

namespace kyrozand::CalendarAppLauncher {

namespace {

// The calendar module's function, or none (with one line on the log) when the module
// cannot be loaded.
template <typename Function> Function moduleFunction(const char* name) {
    // Destroying a QLibrary does not unload it, so the returned pointer outlives this local
    // object.
    QLibrary library(AppPaths::moduleFile(QStringLiteral("libkyrozand_calendar_eds.so")));
    const auto function = reinterpret_cast<Function>(library.resolve(name));
    if (function == nullptr)
        std::fprintf(stderr, "KyroZand: the calendar module cannot be loaded: %s\n",
                     qPrintable(library.errorString()));
    return function;
}

} // namespace

bool openLink(const QString& link) {
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    using OpenLink = bool (*)(const char* scheme, const char* link);
    const auto open = moduleFunction<OpenLink>("kyrozand_calendar_open_link");
    // Both byte arrays live until the call returns, so the pointers are good just for its
    // duration.
    return open != nullptr && open(url.scheme().toUtf8().constData(), link.toUtf8().constData());
}

void launch() {
    using Launch = void (*)();
    if (const auto start = moduleFunction<Launch>("kyrozand_calendar_launch_app"))
        start();
}

} // namespace kyrozand::CalendarAppLauncher
