// The reference program: a bare QWebEngineView loading the bench page from the
// "zand-view" scheme through the simplest handler. Prints the milliseconds from the
// start of main to the finished load.

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <cstdio>

#include "BenchPage.h"

namespace {

class Handler final : public QWebEngineUrlSchemeHandler {
public:
    void requestStarted(QWebEngineUrlRequestJob* job) override {
        auto* buffer = new QBuffer(job);
        buffer->setData(QByteArray(benchPage));
        buffer->open(QIODevice::ReadOnly);
        job->reply("text/html; charset=utf-8", buffer);
    }
};

} // namespace

int main(int argc, char** argv) {
    QElapsedTimer clock;
    clock.start();
    QWebEngineUrlScheme scheme("zand-view");
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
    QApplication app(argc, argv);
    QWebEngineView view;
    auto* profile = new QWebEngineProfile(&view);
    Handler handler;
    profile->installUrlSchemeHandler("zand-view", &handler);
    auto* page = new QWebEnginePage(profile, &view);
    view.setPage(page);
    view.resize(480, 320);
    view.show();
    QObject::connect(page, &QWebEnginePage::loadFinished, &app, [&](bool) {
        std::printf("%.1f\n", double(clock.nsecsElapsed()) / 1e6);
        std::fflush(stdout);
        app.quit();
    });
    page->load(QUrl(QStringLiteral("zand-view://surface/index.html")));
    return app.exec();
}
