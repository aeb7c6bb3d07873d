// The test plugin's four collection panels (inbox, tasks, files, calendar) in the
// workspace stage: each one draws its collection, and what the user picks there
// reaches the plugin process.

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QLabel>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "CollectionCalendarSurface.h"
#include "CollectionItemList.h"
#include "Plugins/NativePluginLauncher.h"
#include "Plugins/PluginStoreTestSupport.h"
#include "Plugins/TestPluginBundle.h"
#include "Plugins/Views/NativePluginCards.h"
#include "Shell/ShellTestSupport.h"
#include "zand/PluginSnapshot.h"
#include "zand/widgets/PluginCollectionView.h"

namespace kyrozand::test {
namespace {

using namespace std::chrono_literals;
using Layout = zand::PluginCollection::Layout;

using testing::waitUntil;

// One panel per layout, each with an item and a collection button of its own.
std::string collectionPanels() {
    // Read once, so that the calendar's entry, its current date and its row of days all start from
    // the same moment.
    const zand::Date today = zand::Date::now();
    std::vector<zand::PluginPanel> panels;
    for (const auto& [layout, name] : {std::pair{Layout::inbox, "inbox"},
                                       {Layout::tasks, "tasks"},
                                       {Layout::files, "files"},
                                       {Layout::calendar, "calendar"}}) {
        const std::string kind = name;
        const bool calendar = layout == Layout::calendar;
        std::optional<std::vector<zand::PluginCalendarDay>> days;
        if (calendar) {
            days.emplace();
            // The 28 days run from a week before today to 20 days after it: i = 0 is today minus
            // 7, i = 7 is today and i = 9 is two days ahead. The index is part of the action's
            // name, so a click can be traced to its day.
            for (int i = 0; i < 28; ++i)
                days->emplace_back(zand::Date{today.secondsSinceReference + (i - 7) * 86400.0},
                                   zand::PluginAction("day_" + std::to_string(i), "Day", true));
        }
        // Names are built from the panel's kind, such as "open_inbox" and "refresh_inbox". The
        // test puts the same names together again to look for them in the plugin's log, so both
        // places must change together.
        zand::PluginCollectionItem item("first_" + kind, "First " + kind, "Subtitle", "", "", std::nullopt,
                                        calendar ? std::optional<zand::Date>(today) : std::nullopt, false,
                                        false, zand::PluginAction("open_" + kind, "Open", true));
        zand::PluginCollection collection(layout, "My " + kind, "Synced", "Nothing here", {item},
                                          calendar ? std::optional<zand::Date>(today) : std::nullopt, days,
                                          {zand::PluginAction("refresh_" + kind, "Refresh", true)});
        panels.emplace_back(kind, "Panel " + kind, false, std::vector<zand::PluginSection>{}, std::nullopt,
                            std::nullopt, std::nullopt, collection);
    }
    std::string json = "[";
    // The text holds only "[" before the first panel, so its size is 1 and no comma is written;
    // each later panel gets one in front.
    for (const auto& panel : panels)
        json += (json.size() > 1 ? "," : "") + zand::json::write(panel.toJson());
    return json + "]";
}

TEST(PluginStageCollectionProgram, EveryCollectionPanelDrawsAndItsActionsReachThePlugin) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const fs::path root(folder.path().toStdString());
    fs::create_directories(root / "tmp");
    const QByteArray previousTemporary = qgetenv("TMPDIR");
    // Set before the plugin is launched, so that the child process inherits it and its log ends up
    // in this test's own folder. The variable belongs to the whole process, which is why the old
    // value is put back at the end.
    qputenv("TMPDIR", QByteArray::fromStdString((root / "tmp").string()));
    NativePluginStore store(root / "Plugins");
    store.setLauncher(std::make_unique<NativePluginLauncher>(store.directory()));

    const std::string id = "com.example.collections";
    TestPluginSetup setup;
    setup.id = id;
    // The panels' JSON is spliced in as the last field of the snapshot. The closing text then ends
    // the snapshot, the message and the step, followed by the list of steps and the whole object.
    setup.scenario = R"({"steps":[{"message":{"type":"snapshot","snapshot":{"title":"Collections",
        "status":"S","activity":"A","fields":[],"actions":[],"panels":)" +
                     collectionPanels() + "}}}]}";
    ASSERT_EQ(install(store, makeTestPluginBundle(root / "bundles", setup)), std::nullopt);
    // The plugin runs in its own process, so its snapshot arrives some time after the install has
    // returned.
    ASSERT_TRUE(waitUntil([&] { return store.snapshots().contains(id); })) << store.status(id)->toStdString();

    NativePluginCards stage(QStringLiteral("display-1"), id, QSizeF(880, 495), store);
    stage.resize(880, 495);
    stage.show();
    const fs::path log = root / "tmp/test-plugin.log";
    // Waits for the log, since an action has to cross to the other process first. The closing
    // quote belongs to the search text, so looking for "day_1" would not be satisfied by "day_10".
    const auto reached = [&](const std::string& action) {
        return waitUntil([&] { return logHas(log, "\"action\":\"" + action + "\""); });
    };
    // In the same order as collectionPanels() builds them, because the loop index is also used as
    // the tab to select.
    const std::vector<std::string> kinds{"inbox", "tasks", "files", "calendar"};
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        SCOPED_TRACE(kinds[i]);
        QTabBar* picker = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            picker = stage.findChild<QTabBar*>(QStringLiteral("panelPicker"));
            return picker != nullptr && picker->isVisible();
        }));
        picker->setCurrentIndex(int(i));
        zand::PluginCollectionView* view = nullptr;
        QAbstractButton* refresh = nullptr;
        // Only what the user can see counts: a button of a hidden page clicks just as well.
        ASSERT_TRUE(waitUntil([&] {
            for (auto* each : stage.findChildren<zand::PluginCollectionView*>())
                if (each->isVisible())
                    for (auto* button : each->findChildren<QAbstractButton*>())
                        if (button->isVisible() && button->text() == QStringLiteral("Refresh") &&
                            each->collection().title == "My " + kinds[i]) {
                            view = each;
                            refresh = button;
                        }
            return view != nullptr;
        }));
        QTest::mouseClick(refresh, Qt::LeftButton);
        EXPECT_TRUE(reached("refresh_" + kinds[i]));
        // A row's own action, picked with the pointer.
        auto* items = view->findChild<zand::CollectionItemList*>(QStringLiteral("collectionItems"));
        if (kinds[i] != "calendar") {
            ASSERT_NE(items, nullptr);
            // The list has no rectangles to click until its rows are laid out.
            ASSERT_TRUE(waitUntil([&] { return !items->itemRects().empty(); }));
            // The tap selects; the detail panel's button sends the row's action.
            QTest::mouseClick(items, Qt::LeftButton, {}, items->itemRects().front().center());
            QWidget* detail = nullptr;
            // The detail panel appears only after the selection, so it is looked up until a
            // visible one is found.
            ASSERT_TRUE(waitUntil([&] {
                for (auto* each : view->findChildren<QWidget*>(QStringLiteral("collectionDetail")))
                    if (each->isVisible())
                        detail = each;
                return detail != nullptr;
            }));
            ASSERT_NE(detail->findChild<QAbstractButton*>(), nullptr);
            detail->findChild<QAbstractButton*>()->click();
            EXPECT_TRUE(reached("open_" + kinds[i]));
        } else {
            // The month and its agenda take the stage: every day cell lies inside the
            // surface, which lies inside the stage, and a click on a day sends its action.
            auto* surface =
                view->findChild<zand::CollectionCalendarSurface*>(QStringLiteral("collectionCalendar"));
            ASSERT_NE(surface, nullptr);
            ASSERT_TRUE(surface->isVisible());
            // The surface's rectangle is moved into the stage's coordinates, as the two can only
            // be compared there.
            const QRect shown(surface->mapTo(&stage, QPoint(0, 0)), surface->size());
            EXPECT_TRUE(stage.rect().contains(shown)) << "surface " << shown.width() << "x" << shown.height();
            EXPECT_GE(surface->height(), 228);
            // One cell for each of the 28 days the panel was given.
            for (std::size_t day = 0; day < 28; ++day)
                EXPECT_TRUE(surface->rect().contains(surface->dayRect(day))) << "day " << day;
            QTest::mouseClick(surface, Qt::LeftButton, {}, surface->dayRect(9).center());
            EXPECT_TRUE(reached("day_9"));
            // The agenda lists the plugin's entry.
            bool listed = false;
            // The entry is dated today, so its title "First calendar" has to appear in a visible
            // label; a hidden one does not count.
            for (auto* label : surface->findChildren<QLabel*>())
                listed = listed || (label->isVisible() && label->text() == QStringLiteral("First calendar"));
            EXPECT_TRUE(listed);
            // A picture is saved only when this variable names a folder, so a normal run writes
            // none.
            if (const QByteArray folder = qgetenv("KYROZAND_SCREENSHOTS"); !folder.isEmpty())
                stage.grab().save(QString::fromLocal8Bit(folder) + QStringLiteral("/plugin-calendar.png"));
        }
    }
    // After all the clicks the plugin must still be running. It is stopped before the temporary
    // folder's variable is restored.
    EXPECT_EQ(store.status(id), QStringLiteral("Running"));
    store.stop();
    qputenv("TMPDIR", previousTemporary);
}

} // namespace
} // namespace kyrozand::test
