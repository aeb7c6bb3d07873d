// kyrozand-banner IDENTIFIER DUE TITLE BODY STAMP
//
// Holds one timer banner until DUE (seconds since 1970, wall clock) and then posts it
// to the desktop's notification service. IDENTIFIER is "kyrozand.timers.<kind>" and is
// also the session-bus name the helper holds while it waits; STAMP orders the requests
// of one identifier (the higher is the newer).

#include <QCoreApplication>
#include <QDBusConnection>
#include <QRegularExpression>

#include <cmath>
#include <cstdio>

#include "BannerHolder.h"

namespace {

// 9999-12-31 23:59:59 UTC: the last instant any clock here is asked to reach.
constexpr double kLatestDue = 253402300799.0;

bool validIdentifier(const QString& identifier) {
    // Anchored on the whole text: "$" alone also matches before a final line feed.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("kyrozand\\.timers\\.[a-z]{1,32}")));
    return pattern.match(identifier).hasMatch();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 6 && args.size() != 7) {
        std::fprintf(stderr, "usage: kyrozand-banner IDENTIFIER DUE TITLE BODY STAMP [ICON]\n");
        return 2;
    }
    BannerHolder::Request request;
    request.identifier = args.at(1);
    if (!validIdentifier(request.identifier)) {
        std::fprintf(stderr, "kyrozand-banner: not a banner identifier: %s\n",
                     qPrintable(request.identifier));
        return 2;
    }
    bool ok = false;
    request.due = args.at(2).toDouble(&ok);
    if (!ok || !std::isfinite(request.due) || request.due < 0 || request.due > kLatestDue) {
        std::fprintf(stderr, "kyrozand-banner: not an instant that can be waited for: %s\n",
                     qPrintable(args.at(2)));
        return 2;
    }
    request.title = args.at(3);
    request.body = args.at(4);
    request.stamp = args.at(5).toULongLong(&ok);
    if (!ok) {
        std::fprintf(stderr, "kyrozand-banner: not a request stamp: %s\n", qPrintable(args.at(5)));
        return 2;
    }
    request.icon = args.value(6);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "kyrozand-banner: no session bus\n");
        return 1;
    }
    BannerHolder holder(bus, request);
    if (!holder.start())
        return 0;
    return app.exec();
}
