// The running program tells every store's file trouble at start, before any of their
// views is opened: one desktop notification per store, naming the file, to dbusmock's
// notification daemon. These own the notification service's bus name, so they run in
// a session of their own ("ctest -R stores.faults-at-start").

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <csignal>

#include <gtest/gtest.h>

#include "Shell/ShellTestSupport.h"
#include "Support/NotificationMock.h"

using namespace kyrozand;
using kyrozand::testing::waitUntil;

namespace {

QByteArray read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write(const QString& path, const QByteArray& bytes) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

TEST(StoreFaultsAtStart, EveryDamagedStoreIsToldOnceAtStartAndKept) {
    if (qEnvironmentVariableIsEmpty("KYROZAND_STORE_FAULTS_SESSION"))
        GTEST_SKIP() << "runs in a session of its own (ctest -R stores.faults-at-start)";
    test::NotificationMock mock;
    ASSERT_TRUE(mock.start());

    QTemporaryDir home;
    const QString app = home.filePath(QStringLiteral("data/KyroZand"));
    const struct {
        const char* summary;
        QString file;
        bool keptInPlace; // the recovery stores never touch it
    } stores[] = {
        {"KyroZand notes", app + QStringLiteral("/notes.json"), false},
        {"KyroZand to-dos", app + QStringLiteral("/todos.json"), false},
        {"KyroZand modules", app + QStringLiteral("/modules-v1.json"), true},
        {"KyroZand plugins", app + QStringLiteral("/Plugins/installed-v1.json"), true},
        {"KyroZand action permissions", app + QStringLiteral("/Plugins/action-grants-v1.json"), true},
        {"KyroZand workflows", app + QStringLiteral("/Automations/workflows-v1.json"), true},
    };
    const QByteArray damaged = "[{\"damaged\": tru";
    for (const auto& store : stores)
        write(store.file, damaged);

    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    kyrozand::testing::startProgram(program, home);
    ASSERT_TRUE(program.waitForStarted());
    const auto toldFor = [&](const char* summary) {
        QStringList bodies;
        for (const test::Notify& notify : mock.notifies())
            if (notify.title() == QLatin1String(summary))
                bodies << notify.body();
        return bodies;
    };
    const bool allTold = waitUntil([&] {
        for (const auto& store : stores)
            if (toldFor(store.summary).isEmpty())
                return false;
        return true;
    });
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    EXPECT_TRUE(kyrozand::testing::finishesWithinEntry(program));
    EXPECT_TRUE(allTold);

    for (const auto& store : stores) {
        SCOPED_TRACE(store.summary);
        const QStringList told = toldFor(store.summary);
        ASSERT_EQ(told.size(), 1) << told.join(u'\n').toStdString();
        EXPECT_TRUE(told[0].contains(store.file)) << told[0].toStdString();
        EXPECT_TRUE(told[0].contains(QStringLiteral("kept"))) << told[0].toStdString();
        if (store.keptInPlace)
            EXPECT_EQ(read(store.file), damaged) << "byte for byte as it was";
        else
            EXPECT_EQ(read(store.file + QStringLiteral(".corrupt")), damaged);
    }
    mock.stop();
}
