// kyrozand-media-adapter: what plays on the session bus, for KyroZand.
//
//   kyrozand-media-adapter stream [--no-diff] [--micros] [--debounce=100]
//       writes one JSON object per line, {"payload":{…}}, for every change of the
//       player shown; {"payload":{}} while there is none.
//   kyrozand-media-adapter send N | seek MICROS | shuffle N | repeat N
//       one command for the player shown.

#include <QCoreApplication>
#include <QDBusConnection>

#include <csignal>
#include <cstdio>

#include <sys/prctl.h>

#include "MprisCommand.h"
#include "MprisStream.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments();
    arguments.removeFirst();
    if (arguments.isEmpty()) {
        std::fprintf(stderr,
                     "usage: kyrozand-media-adapter stream | send N | seek MICROS | shuffle N | repeat N\n");
        return 2;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "kyrozand-media-adapter: no session bus\n");
        return 1;
    }
    if (arguments.front() != QLatin1String("stream"))
        return kyrozand::MprisCommand::run(bus, arguments);

    // The stream lives only as long as the program that reads it.
    (void)prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() == 1)
        return 0;
    std::signal(SIGTERM, [](int) { std::_Exit(0); });
    kyrozand::MprisStream stream(bus);
    if (!stream.start())
        return 1;
    return app.exec();
}
