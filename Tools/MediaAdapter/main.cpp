// kyrozand-media-adapter: what plays on the session bus, for KyroZand.
//
//   kyrozand-media-adapter stream [--no-diff] [--micros] [--debounce=100]
//       writes one JSON object per line, {"payload":{…}}, for every change of the
//       player shown; {"payload":{}} while there is none.
//   kyrozand-media-adapter send N | seek MICROS | shuffle N | repeat N
//       one command for the player shown.
//   kyrozand-media-adapter artwork URL
//       the bytes of one cover (http(s) or a regular local file, bounded as every
//       cover is) as one line of Base64; an empty line when there are none.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QUrl>

#include <csignal>
#include <cstdio>

#include <sys/prctl.h>

#include "ArtworkFetcher.h"
#include "MprisCommand.h"
#include "MprisStream.h"

namespace {

// The program that asked reads at most one line; a cover that cannot be had is an empty
// line and exit status 1.
int fetchArtwork(const QStringList& arguments) {
    if (arguments.size() != 2)
        return 2;
    (void)prctl(PR_SET_PDEATHSIG, SIGKILL);
    const QUrl url(arguments[1], QUrl::StrictMode);
    kyrozand::ArtworkFetcher fetcher;
    int status = 1;
    QObject::connect(&fetcher, &kyrozand::ArtworkFetcher::fetched, &fetcher,
                     [&status](const QUrl&, const QByteArray& bytes) {
                         const QByteArray line = bytes.toBase64() + '\n';
                         std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
                         std::fflush(stdout);
                         status = bytes.isEmpty() ? 1 : 0;
                         QCoreApplication::quit();
                     });
    if (!url.isValid()) {
        std::fputs("\n", stdout);
        return 1;
    }
    fetcher.fetch(url);
    QCoreApplication::exec();
    return status;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments();
    arguments.removeFirst();
    if (arguments.isEmpty()) {
        std::fprintf(stderr,
                     "usage: kyrozand-media-adapter stream | send N | seek MICROS | shuffle N | repeat N | "
                     "artwork URL\n");
        return 2;
    }
    if (arguments.front() == QLatin1String("artwork"))
        return fetchArtwork(arguments);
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
