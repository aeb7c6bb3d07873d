// The example plugins of SDK/Examples, built and sealed by their own documented
// commands, installed the way Settings → Modules installs a bundle, and run as real
// processes against the plugin store and its views. What a user sees of them is
// checked: the stage and its panels, a form's review, the calendar's rows, the custom
// page and, for the application, its storage, credential and window. If the reference
// and the host drift apart, the examples stop working here first.

#include <QAbstractButton>
#include <QLabel>
#include <QProcess>
#include <QTabBar>

#include <fstream>

#include <gtest/gtest.h>

#include "Plugins/NativePluginLauncher.h"
#include "Plugins/PluginStoreTestSupport.h"
#include "Plugins/Views/NativePluginCards.h"
#include "Plugins/Views/PluginCustomViewHost.h"
#include "Shell/ShellTestSupport.h"
#include "Stall/StallKit.h"
#include "Support/ScopedVariable.h"
#include "Support/ZandStyle.h"
#include "zand/PluginCollectionRules.h"
#include "zand/widgets/PluginCollectionView.h"

namespace kyrozand::test {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;
namespace fs = std::filesystem;

const fs::path sourceRoot = fs::path(ZAND_TEST_FIXTURES) / "../../..";

QString output(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!kyrozand::testing::finishesWithinEntry(process) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

class PluginExamplesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("KYROZAND_PLUGIN_EXAMPLES_SESSION"))
            GTEST_SKIP() << "runs in a session of its own (ctest -R plugins.examples)";
        program.emplace();
        ASSERT_TRUE(program->folder.isValid());
        root = program->root;
        store = program->store.get();
        // Custom views as the program shows them: through its web engine module.
        PluginCustomViewHost::setInstalledModule(
            QStringLiteral(KYROZAND_BUILD_DIR "/lib/kyrozand/libkyrozand_plugin_web.so"));
        PluginCustomViewHost::install();
        // The program's own look, whose dark surfaces the stage's texts are drawn for.
        ZandStyle::install(QColor(0x0A, 0x84, 0xFF));
    }
    void TearDown() override {
        window.reset();
        program.reset();
    }

    bool running(const std::string& id) {
        return waitUntil([&] { return store->status(id) == QStringLiteral("Running"); });
    }
    const zand::PluginSnapshot* snapshot(const std::string& id) const {
        const auto it = store->snapshots().find(id);
        return it == store->snapshots().end() ? nullptr : &it->second;
    }
    std::string field(const std::string& id, const std::string& label) const {
        if (const auto* s = snapshot(id))
            for (const auto& f : s->fields)
                if (f.label == label)
                    return f.value;
        return {};
    }
    // Placed as the workspace places it: a child given the stage's rectangle, which
    // its content must fit.
    void showStage(const std::string& id) {
        window = std::make_unique<QWidget>();
        window->resize(880, 495);
        window->setAutoFillBackground(true);
        stage =
            new NativePluginCards(QStringLiteral("display-1"), id, QSizeF(880, 495), *store, window.get());
        stage->setGeometry(0, 0, 880, 495);
        window->show();
    }
    // Every visible part of the stage lies inside it.
    std::vector<std::string> outside() const {
        std::vector<std::string> found;
        for (const QWidget* each : stage->findChildren<QWidget*>())
            if (each->isVisible() &&
                !stage->rect().contains(QRect(each->mapTo(stage, QPoint()), each->size())))
                found.push_back(each->metaObject()->className() + (":" + each->objectName().toStdString()));
        return found;
    }
    QTabBar* picker() const { return stage->findChild<QTabBar*>(QStringLiteral("panelPicker")); }
    bool pick(const QString& title) {
        return waitUntil([&] {
            QTabBar* tabs = picker();
            if (tabs == nullptr)
                return false;
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->tabText(i) == title) {
                    tabs->setCurrentIndex(i);
                    return true;
                }
            return false;
        });
    }

    std::optional<ProgramPluginStore> program;
    fs::path root;
    NativePluginStore* store = nullptr;
    std::unique_ptr<QWidget> window;
    NativePluginCards* stage = nullptr;
};

TEST_F(PluginExamplesTest, PythonExampleShowsItsStageReviewedFormCalendarRowsAndPage) {
    const std::string id = "com.example.hellopython";
    // Dates in German, whose weeks begin on Monday: the month the example lays out must
    // begin where the host's weekday row does, not on Sunday.
    const ScopedVariable time("LC_TIME", "de_DE.UTF-8"), all("LC_ALL", std::nullopt);
    const QString built =
        output(QStringLiteral("sh"),
               {QString::fromStdString((sourceRoot / "SDK/Examples/HelloPython/build.sh").string()),
                QString::fromStdString((root / "bundles").string())});
    ASSERT_FALSE(built.isEmpty()) << "build.sh failed";
    ASSERT_EQ(install(*store, built.toStdString()), std::nullopt);
    ASSERT_TRUE(running(id)) << store->status(id).value_or(QString()).toStdString();
    ASSERT_TRUE(waitUntil([&] { return snapshot(id) != nullptr; }));

    // The stage: title, fields and one tab per panel.
    showStage(id);
    ASSERT_TRUE(waitUntil([&] { return picker() != nullptr; }));
    QStringList tabs;
    for (int i = 0; i < picker()->count(); ++i)
        tabs << picker()->tabText(i);
    EXPECT_EQ(tabs,
              (QStringList{QStringLiteral("Inbox"), QStringLiteral("Tasks"), QStringLiteral("Files"),
                           QStringLiteral("Month"), QStringLiteral("Compose"), QStringLiteral("Page")}));

    // Each collection layout is shown, with room to draw its items, and the card with
    // its actions row still fits the stage.
    const auto panels = *snapshot(id)->panels; // a copy: a later snapshot replaces it
    for (const char* tab : {"Inbox", "Tasks", "Files", "Month"}) {
        const auto panel =
            std::find_if(panels.begin(), panels.end(), [&](const auto& p) { return p.title == tab; });
        ASSERT_NE(panel, panels.end());
        ASSERT_TRUE(pick(QString::fromLatin1(tab)));
        EXPECT_TRUE(waitUntil([&] {
            for (const auto* view : stage->findChildren<zand::PluginCollectionView*>())
                if (view->isVisible() && view->height() > 100 && view->collection() == *panel->collection)
                    return true;
            return false;
        })) << tab;
        EXPECT_EQ(outside(), std::vector<std::string>{}) << tab;
        if (const QByteArray folder = qgetenv("KYROZAND_SCREENSHOTS"); !folder.isEmpty())
            window->grab().save(QString::fromLocal8Bit(folder) +
                                QStringLiteral("/example-python-%1.png").arg(QLatin1String(tab)));
        if (panel->collection->days) {
            // The first day of the grid falls on the first weekday, and so every column's
            // days on the weekday that heads it.
            const auto locale = zand::CollectionLocale::current();
            ASSERT_EQ(locale.firstWeekday(), 2);
            const auto& days = *panel->collection->days;
            ASSERT_EQ(days.size(), 42u);
            const QDateTime first =
                QDateTime::fromSecsSinceEpoch(static_cast<qint64>(days.front().date.unixSeconds()));
            const QDate start = first.date();
            EXPECT_EQ(start.dayOfWeek(), Qt::Monday) << start.toString(Qt::ISODate).toStdString();
            // It begins the week of the month's first day.
            const QDate monthStart =
                start.day() == 1 ? start : QDate(start.year(), start.month(), 1).addMonths(1);
            EXPECT_LT(start.daysTo(monthStart), 7);
        }
    }

    // The Calendar's rows of today hold the plugin's stand-up.
    store->requestAgenda(zand::Date::now());
    EXPECT_TRUE(waitUntil([&] {
        for (const auto& row : store->agenda(zand::Date::now()))
            if (row.title == QStringLiteral("Stand-up (Hello Python)"))
                return true;
        return false;
    }));

    // The form's action changes something, so it waits for the user's Confirm.
    ASSERT_TRUE(pick(QStringLiteral("Compose")));
    QWidget* form = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        form = stage->findChild<QWidget*>(QStringLiteral("form.send_form"));
        return form != nullptr && form->isVisible();
    }));
    auto* submit = form->findChild<QAbstractButton*>(QStringLiteral("submit"));
    ASSERT_NE(submit, nullptr);
    submit->click();
    QAbstractButton* confirm = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        form = stage->findChild<QWidget*>(QStringLiteral("form.send_form"));
        confirm = form ? form->findChild<QAbstractButton*>(QStringLiteral("confirm")) : nullptr;
        return confirm != nullptr && confirm->isVisible();
    }));
    EXPECT_EQ(field(id, "Latest"), "Hello, world") << "nothing runs before Confirm";
    confirm->click();
    EXPECT_TRUE(waitUntil([&] { return field(id, "Latest") == "Hello"; }));
    EXPECT_TRUE(waitUntil([&] { return snapshot(id)->status == "2 greetings"; }));

    // The plugin's own page is a tab of its stage: it shows the plugin's state, and a
    // click on its button is an event that comes back as new state.
    ASSERT_TRUE(pick(QStringLiteral("Page")));
    PluginWebSurface* page = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        const auto* host = stage->findChild<PluginCustomViewHost*>(QStringLiteral("pluginCustomView"));
        page = host != nullptr && host->isVisible() ? host->surface() : nullptr;
        return page != nullptr && page->loaded();
    })) << "the page never loaded";
    EXPECT_EQ(outside(), std::vector<std::string>{});
    const auto read = [&](const QString& script) {
        std::optional<QString> result;
        page->evaluate(script, [&result](const QString& text) { result = text; });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); })) << script.toStdString();
        return result.value_or(QString());
    };
    EXPECT_TRUE(waitUntil([&] {
        return read(QStringLiteral("document.getElementById('greeting').textContent")) ==
               QStringLiteral("\"Hello\"");
    }));
    EXPECT_EQ(read(QStringLiteral("document.getElementById('count').textContent")), QStringLiteral("\"0\""));
    (void)read(QStringLiteral("(document.getElementById('bump').click(), 0)"));
    EXPECT_TRUE(waitUntil([&] {
        return read(QStringLiteral("document.getElementById('count').textContent")) ==
               QStringLiteral("\"1\"");
    }));
    if (const QByteArray folder = qgetenv("KYROZAND_SCREENSHOTS"); !folder.isEmpty())
        window->grab().save(QString::fromLocal8Bit(folder) + QStringLiteral("/example-python-page.png"));
    // The new state redrew the stage around the same page, which stays in view.
    EXPECT_EQ(snapshot(id)->panels->back().customView->state.at("count"), zand::PluginValue::number(1));
    EXPECT_TRUE(waitUntil([&] {
        const auto* host = stage->findChild<PluginCustomViewHost*>(QStringLiteral("pluginCustomView"));
        return host != nullptr && host->isVisible() && host->surface() == page;
    }));
}

TEST_F(PluginExamplesTest, ApplicationExampleKeepsItsFileAndCredentialAndOpensItsWindow) {
    const std::string id = "com.example.hellokit";
    const fs::path bundle = fs::path(KYROZAND_BUILD_DIR) / "SDK/Examples/HelloKit/HelloKit.app";
    ASSERT_TRUE(fs::exists(bundle / "Contents/_CodeSignature/SHA256SUMS")) << "build hello_kit_bundle first";
    ASSERT_EQ(install(*store, bundle), std::nullopt);
    ASSERT_TRUE(running(id)) << store->status(id).value_or(QString()).toStdString();
    ASSERT_TRUE(waitUntil([&] { return field(id, "Launches") == "1"; }));
    EXPECT_TRUE(waitUntil([&] { return field(id, "Credential") == "Stored in the keyring"; }))
        << field(id, "Credential");
    std::ifstream launches(root / "data/KyroZandPlugins" / id / "launches.txt");
    int count = 0;
    launches >> count;
    EXPECT_EQ(count, 1);
    EXPECT_EQ(output(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("service"),
                                                     QString::fromStdString("KyroZand.plugin." + id),
                                                     QStringLiteral("account"), QStringLiteral("demo")}),
              QStringLiteral("example-token"));

    // The stage's gear sends "configure"; the application opens its own window.
    showStage(id);
    QAbstractButton* gear = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        gear = stage->findChild<QAbstractButton*>(QStringLiteral("pluginSettings"));
        return gear != nullptr && gear->isEnabled();
    }));
    gear->click();
    EXPECT_TRUE(waitUntil([&] {
        return !output(QStringLiteral("xdotool"),
                       {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                        QStringLiteral("^Hello Kit Settings$")})
                    .isEmpty();
    }));

    // A restart is a second launch that finds the file it kept.
    store->restart(id);
    EXPECT_TRUE(waitUntil([&] { return field(id, "Launches") == "2"; }));
    QProcess::execute(QStringLiteral("secret-tool"), {QStringLiteral("clear"), QStringLiteral("service"),
                                                      QString::fromStdString("KyroZand.plugin." + id),
                                                      QStringLiteral("account"), QStringLiteral("demo")});
}

// The keyring may ask the user to unlock it and wait as long as that takes. The example
// asks it on a thread of its own: with a keyring that never answers, its dashboard still
// comes (the credential "Checking…"), its window still opens, and a restart ends it and
// starts it again however long the question stays open.
TEST_F(PluginExamplesTest, ApplicationExampleStaysUsableWhileTheKeyringNeverAnswers) {
    const std::string id = "com.example.hellokit";
    const fs::path bundle = fs::path(KYROZAND_BUILD_DIR) / "SDK/Examples/HelloKit/HelloKit.app";
    ASSERT_TRUE(fs::exists(bundle / "Contents/_CodeSignature/SHA256SUMS")) << "build hello_kit_bundle first";
    QTemporaryDir folder;
    testing::PrivateBus bus(folder.path(), QStringLiteral("bus"));
    ASSERT_TRUE(bus.running());
    auto keyring = testing::StallPeer::bus(bus.address(), {QStringLiteral("org.freedesktop.secrets")});
    ASSERT_TRUE(keyring->ready());
    // The plugin is given the session's bus: this one, for its first launch.
    const QByteArray sessionBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    ASSERT_EQ(install(*store, bundle), std::nullopt);
    ASSERT_TRUE(running(id)) << store->status(id).value_or(QString()).toStdString();
    ASSERT_TRUE(waitUntil([&] { return field(id, "Launches") == "1"; }));
    qputenv("DBUS_SESSION_BUS_ADDRESS", sessionBus);
    EXPECT_EQ(field(id, "Credential"), "Checking\u2026");
    EXPECT_TRUE(keyring->waitForLine(QStringLiteral("call "))) << "the keyring was never asked";

    showStage(id);
    QAbstractButton* gear = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        gear = stage->findChild<QAbstractButton*>(QStringLiteral("pluginSettings"));
        return gear != nullptr && gear->isEnabled();
    }));
    gear->click();
    EXPECT_TRUE(waitUntil([&] {
        return !output(QStringLiteral("xdotool"),
                       {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                        QStringLiteral("^Hello Kit Settings$")})
                    .isEmpty();
    })) << "the window did not open while the keyring was asked";

    // Ended with its question open, and started again on the real keyring.
    store->restart(id);
    EXPECT_TRUE(waitUntil([&] { return field(id, "Launches") == "2"; }));
    EXPECT_TRUE(waitUntil([&] { return field(id, "Credential") == "Stored in the keyring"; }))
        << field(id, "Credential");
    QProcess::execute(QStringLiteral("secret-tool"), {QStringLiteral("clear"), QStringLiteral("service"),
                                                      QString::fromStdString("KyroZand.plugin." + id),
                                                      QStringLiteral("account"), QStringLiteral("demo")});
}

} // namespace
} // namespace kyrozand::test
