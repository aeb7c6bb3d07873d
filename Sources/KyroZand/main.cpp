#include "AppDelegate.h"
#include "KyroZandApp.h"
#include "ShelfController.h"
#include "Support/AccessibilityBus.h"
#include "Support/AccessibleControls.h"
#include "Support/DescriptorReserve.h"
#include "Support/DisplayAvailability.h"
#include "Support/DisplayLoss.h"
#include "Support/PaintingPool.h"
#include "Support/ProgramIdentity.h"
#include "Support/ProgramLocale.h"
#include "Support/QuitRequest.h"
#include "Support/SingleInstance.h"
#include "Support/TerminationSignals.h"
#include "Support/ThreadStartFailure.h"

#include <QApplication>
#include <QDateTime>
#include <QTextStream>

#include <malloc.h>

int main(int argc, char** argv) {
    // One heap for every thread. Each thread that allocated got an arena of its own, and
    // an arena keeps the pages of its busiest moment among the records it still holds:
    // the module store's reader alone kept about 3 MB for as long as the program ran.
    // Set before any thread starts. The threads here seldom allocate at the same moment,
    // and each keeps its own cache of small blocks in front of the shared lock.
    ::mallopt(M_ARENA_MAX, 1);
    // Blocks of a quarter of a megabyte and more (window images, the modules file's
    // text while it is read) always get a mapping of their own, handed back when freed.
    // Left to itself, glibc raises this bar to the largest such block freed so far, and
    // later ones come from the heap, whose pages then stay between the records that
    // outlive them.
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);

    // Files last changed before this moment that belong to no finished write are
    // leftovers of an earlier run.
    const QDateTime startedAt = QDateTime::currentDateTimeUtc();

    // A bus connection of Qt's can end under it (the tray icon's, ended when its peer
    // stops answering in the middle of the icon's start): Qt 6.4 then still looks up a
    // service's owner over it, waiting on a call that libdbus never made, and libdbus
    // ends the whole process on that misuse by default. Told instead, the call ends as
    // "disconnected", which Qt handles. Read once, at libdbus's first such warning.
    if (!qEnvironmentVariableIsSet("DBUS_FATAL_WARNINGS"))
        qputenv("DBUS_FATAL_WARNINGS", "0");

    // The panels need X11 (key grabs, window states, RandR); on a Wayland desktop they
    // run through XWayland unless the user chose a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    // Without a display Qt would end the start with abort() and a core file: a start
    // from a terminal or a service without one is told why in a sentence instead.
    const kyrozand::DisplayAvailability::Target display = kyrozand::DisplayAvailability::target(argc, argv);
    if (const auto problem = kyrozand::DisplayAvailability::check(display)) {
        QTextStream(stderr) << kyrozand::DisplayAvailability::sentence(
                                   *problem, kyrozand::SingleInstance::runningCopy())
                            << '\n';
        return 1;
    }

    // With shared-memory images Qt waits for the X server to finish reading the last
    // frame before it paints the same place again: a round trip, and two more wake-ups,
    // for every frame of the closed panel's media bars. Our frames are small, and
    // sending their pixels over the connection costs less than waiting. Read when the
    // application connects, then taken back so no child inherits it.
    const bool chooseImageTransport = !qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM");
    if (chooseImageTransport)
        qputenv("QT_XCB_NO_MITSHM", "1");
    kyrozand::DisplayAvailability::guardPlatformStart(display);
    QApplication app(argc, argv);
    kyrozand::AccessibleControls::describeScrollAreas();
    kyrozand::AccessibleControls::describeButtons();
    kyrozand::DisplayAvailability::endPlatformStartGuard();
    if (chooseImageTransport)
        qunsetenv("QT_XCB_NO_MITSHM");
    QApplication::setApplicationName(QStringLiteral("KyroZand"));
    // Qt's accessibility bridge is made now, before any window, with the accessibility bus
    // held back from it until that bus has answered a thread of ours.
    kyrozand::AccessibilityBus::prepare();
    kyrozand::ProgramIdentity::apply();
    // English words, with the dates, times and numbers of the user's region.
    kyrozand::ProgramLocale::install();

    // One instance per profile: a second start only opens the running one's panel
    // under the pointer, and writes nothing.
    kyrozand::SingleInstance instance;
    if (!instance.acquire()) {
        const QString problem = instance.askRunningInstanceToOpenHere();
        if (problem.isEmpty())
            return 0;
        QTextStream(stderr) << "KyroZand: already running (it holds " << instance.heldLock()
                            << "), and it could not be asked to open its panel: " << problem << '\n';
        return 1;
    }
    // Held from the start for the saves, whatever later uses up the descriptors.
    kyrozand::DescriptorReserve::take();
    kyrozand::AccessibilityBus::shared().start();
    // A later start without a display says where this one runs.
    instance.recordDisplay(display.x11 ? display.display : QString());
    // Listening from the start: a later start that comes while this one launches waits
    // for the panels instead of finding nobody.
    const QStringList unserved = instance.serve();
    for (const QString& problem : unserved)
        QTextStream(stderr) << "KyroZand: a later start cannot reach this one through " << problem << '\n';
    kyrozand::KyroZandApp::removeLeftoverTemporaries(startedAt);

    // Qt hands large fills and image work to its shared pool and waits for it: its
    // threads start now, while they can, and stay (waiting without a timeout, so an idle
    // program is not woken by them).
    if (!kyrozand::PaintingPool::prepare()) {
        QTextStream(stderr) << "KyroZand: no thread could start for painting; quitting\n";
        return 1;
    }

    // Never destroyed: the watch lasts up to the process's end. The teardown after the
    // event loop (the application object, the libraries' own ends) is part of the quit,
    // and a repeated signal then must change nothing.
    [[maybe_unused]] auto* const signals = new kyrozand::TerminationSignals;
    kyrozand::KyroZandApp zand;
    // A lost display, or a thread that cannot start where nothing catches it, keeps what
    // windows last reported unsaved and runs what a quit runs (every store's pending
    // write) before the process ends.
    const auto quitSteps = [] {
        kyrozand::QuitRequest::keepAtOnce();
        QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
    };
    kyrozand::DisplayLoss::install(quitSteps);
    kyrozand::ThreadStartFailure::install(quitSteps);
    QObject::connect(&instance, &kyrozand::SingleInstance::openHereRequested, &zand, [&zand] {
        // A request that arrives while launching waits for the panels.
        zand.delegate().applicationDidFinishLaunching();
        zand.delegate().shelf().openAtPointer(std::nullopt, true);
    });
    const int status = zand.run();
    // The saving steps have run. Work still starting on another thread (the camera
    // stack's first start) is not waited for, nor torn down under it.
    kyrozand::QuitRequest::endOfRun(status);
    return status;
}
