/*
 * Drives module cards, the compact activity line and a workspace button as real widgets, and
 * compares what they draw with what the module store holds. The card tests install a package, show
 * a card for one module id, then click a button or invoke an action on the store. Runs end later
 * through the event loop, so their results are waited for with QTest::qWaitFor. A redraw may
 * replace a card's widgets, which is why buttons and labels are looked up by name again after a
 * change.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QProgressBar>

#include "Workspace/ModuleActivityView.h"
#include "Workspace/ModuleCardView.h"
#include "Workspace/WorkspaceButton.h"
#include "WorkspaceViewSupport.h"

#include "Shell/ShellTestSupport.h"
using namespace kyrozand;
using namespace kyrozand::test;

namespace {

class ModuleCardViewTest : public ::testing::Test {
protected:
    ViewFixture fixture;
    // A reference into fixture, so fixture has to stay declared above it: members are initialised
    // in declaration order.
    ModuleStore& modules = fixture.modules;

    // The caller owns the card. As a local of the test body it is destroyed before the fixture
    // whose store it was given.
    std::unique_ptr<ModuleCardView> show(const std::string& id, bool expanded = true) {
        auto card = std::make_unique<ModuleCardView>(modules, QString::fromStdString(id), expanded);
        card->resize(480, 600);
        card->show();
        return card;
    }

    static QString labelText(const QWidget* card, const char* component) {
        const auto* label = child<QLabel>(card, QStringLiteral("component:") + QLatin1String(component));
        return label ? label->text() : QStringLiteral("<none>");
    }
    // Returns null when the card has no such button; the tests rely on that to show that "stop" is
    // offered only during a run.
    static QAbstractButton* button(const QWidget* card, const QString& name) {
        return child<QAbstractButton>(card, name);
    }
};

} // namespace

TEST(ModuleCardProgressTest, StateTextsReadAsAValueOutOf100) {
    struct Case {
        std::optional<std::string> text;
        double value;
    };
    // The whole text has to be a number, and the result is held within 0 to 100: "250" ends at 100
    // and "-3" at 0. Infinity counts as unreadable and gives 0, not 100. A leading plus is
    // accepted, but a leading space or a trailing "%" is not.
    const std::vector<Case> cases{
        {"42.5", 42.5}, {"abc", 0}, {"-3", 0}, {"inf", 0}, {"nan", 0}, {"", 0},           {"250", 100},
        {"100", 100},   {"0", 0},   {"+7", 7}, {" 5", 0},  {"5%", 0},  {std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or("(missing)"));
        // The unrelated entry shows that a missing "pct" gives 0 and does not pick up the 9 of
        // another key.
        zand::ModuleTextMap state{{"other", "9"}};
        if (c.text)
            state["pct"] = *c.text;
        EXPECT_DOUBLE_EQ(ModuleCardView::progressValue(state, std::string("pct")), c.value);
    }
    // Without a value key the empty key is looked up.
    EXPECT_DOUBLE_EQ(ModuleCardView::progressValue({{"", "12"}}, std::nullopt), 12);
}

TEST_F(ModuleCardViewTest, AButtonRunsTheRealRunnerAndTheCardShowsTheNewState) {
    fixture.install(cardPackage());
    auto card = show("zq.kyro.card");
    EXPECT_EQ(labelText(card.get(), "title"), QStringLiteral("Steps: 0"));
    EXPECT_EQ(labelText(card.get(), "count"), QStringLiteral("0 steps"));
    // Module texts are shown as they are, never as markup.
    EXPECT_EQ(labelText(card.get(), "note"), QStringLiteral("<b>plain</b>"));
    EXPECT_EQ(child<QLabel>(card.get(), QStringLiteral("component:note"))->textFormat(), Qt::PlainText);
    // A badge is as wide as its text.
    const auto* badge = child<QLabel>(card.get(), QStringLiteral("component:count"));
    // The 16 comes on top of the text's own advance, so a badge that fits its text with no room at
    // the sides fails.
    EXPECT_GE(badge->width(), badge->fontMetrics().horizontalAdvance(badge->text()) + 16);
    // Optional: a picture is written only when the variable holds a directory, so an ordinary run
    // needs no setup.
    if (const QByteArray shots = qgetenv("KYROZAND_SCREENSHOT_DIR"); !shots.isEmpty()) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(card.get(), kyrozand::testing::entryMsLeft()));
        card->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/module-card.png"));
    }
    const auto* bar = card->findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    // The bar counts in tenths of a percent: 425 of 1000 is 42.5, which a range of 100 whole steps
    // could not hold.
    EXPECT_EQ(bar->value(), 425);
    EXPECT_EQ(bar->maximum(), 1000);

    click(button(card.get(), QStringLiteral("component:step")));
    // There is no wait here: the store has to list the module as running by the time the click
    // returns.
    EXPECT_TRUE(modules.running().contains("zq.kyro.card"));
    // While it runs: the buttons wait and "Stop" is offered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return button(card.get(), QStringLiteral("stop")) != nullptr; },
                                kyrozand::testing::entryMsLeft()));
    EXPECT_FALSE(button(card.get(), QStringLiteral("component:step"))->isEnabled());
    // The new count is the sign that the result has reached the card. The title, the step button
    // and the missing "stop" are then checked without another wait, so they have to change in the
    // same redraw.
    ASSERT_TRUE(QTest::qWaitFor([&] { return labelText(card.get(), "count") == QStringLiteral("1 steps"); },
                                kyrozand::testing::entryMsLeft()));
    EXPECT_EQ(labelText(card.get(), "title"), QStringLiteral("Steps: 1"));
    EXPECT_TRUE(button(card.get(), QStringLiteral("component:step"))->isEnabled());
    EXPECT_EQ(button(card.get(), QStringLiteral("stop")), nullptr);
}

TEST_F(ModuleCardViewTest, AFailureShowsItsSentenceWithTryAgain) {
    fixture.install(cardPackage());
    auto card = show("zq.kyro.card");
    click(button(card.get(), QStringLiteral("component:fail")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return child<QLabel>(card.get(), QStringLiteral("error")) != nullptr; },
                                kyrozand::testing::entryMsLeft()));
    EXPECT_EQ(child<QLabel>(card.get(), QStringLiteral("error"))->text(),
              QStringLiteral("Module action failed. Previous state was kept."));
    // The failed run must leave the count from before it on the card.
    EXPECT_EQ(labelText(card.get(), "count"), QStringLiteral("0 steps"));

    // "Try again" runs the module without an action; starting a run clears the error.
    const std::string runs = modules.module("zq.kyro.card")->state.at("runs");
    click(button(card.get(), QStringLiteral("tryAgain")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return child<QLabel>(card.get(), QStringLiteral("error")) == nullptr; },
                                kyrozand::testing::entryMsLeft()));
    // The error goes when the run starts, so its absence does not mean the run is over. Without
    // this second wait the state could be read before the new result is stored.
    ASSERT_TRUE(QTest::qWaitFor([&] { return modules.running().empty(); }, kyrozand::testing::entryMsLeft()));
    EXPECT_EQ(child<QLabel>(card.get(), QStringLiteral("error")), nullptr);
    // A run without an action still counts as a run, so "runs" goes from, say, "1" to "2", while
    // "count" stays "0" because no step was taken.
    EXPECT_EQ(modules.module("zq.kyro.card")->state.at("runs"), std::to_string(std::stoi(runs) + 1));
    EXPECT_EQ(modules.module("zq.kyro.card")->state.at("count"), "0");
}

TEST_F(ModuleCardViewTest, StopEndsTheRunAndKeepsThePreviousState) {
    fixture.install(cardPackage());
    auto card = show("zq.kyro.card");
    click(button(card.get(), QStringLiteral("component:slow")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return button(card.get(), QStringLiteral("stop")) != nullptr; },
                                kyrozand::testing::entryMsLeft()));
    EXPECT_FALSE(button(card.get(), QStringLiteral("component:step"))->isEnabled());
    click(button(card.get(), QStringLiteral("stop")));
    EXPECT_TRUE(modules.running().empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return button(card.get(), QStringLiteral("stop")) == nullptr; },
                                kyrozand::testing::entryMsLeft()));
    // Nothing can be polled for when the point is that nothing happens, so this is a fixed wait.
    // Made too short, the checks below would pass before a late outcome could show.
    QTest::qWait(1200); // the killed run's outcome would have arrived by now
    EXPECT_EQ(child<QLabel>(card.get(), QStringLiteral("error")), nullptr);
    EXPECT_EQ(modules.module("zq.kyro.card")->state.at("count"), "0");
}

TEST_F(ModuleCardViewTest, TheCardListDrawsTheCardComponentsAndALegacyNote) {
    fixture.install(cardPackage("zq.kyro.legacy", true));
    auto card = show("zq.kyro.legacy", false);
    EXPECT_EQ(labelText(card.get(), "count"), QStringLiteral("0"));
    EXPECT_EQ(child<QWidget>(card.get(), QStringLiteral("component:title")), nullptr);
    bool legacy = false;
    // The note is found by its exact text among all labels, so a change of wording has to be made
    // here too.
    for (const QLabel* label : card->findChildren<QLabel*>())
        legacy |= label->text() == QStringLiteral("Legacy device module — install its independent plugin");
    EXPECT_TRUE(legacy);
}

TEST_F(ModuleCardViewTest, ARefusedRunShowsOnTheCard) {
    fixture.install(cardPackage());
    auto card = show("zq.kyro.card");
    // Asked of the store and not through a button, so the card can learn of the refusal only from
    // the store.
    modules.invoke("zq.kyro.card", std::string("undeclared"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return child<QLabel>(card.get(), QStringLiteral("error")) != nullptr; },
                                kyrozand::testing::entryMsLeft()));
    EXPECT_EQ(child<QLabel>(card.get(), QStringLiteral("error"))->text(),
              QStringLiteral("This action is not available."));
    EXPECT_TRUE(button(card.get(), QStringLiteral("tryAgain"))->isEnabled());
}

TEST(ModuleActivityLineTest, TheWingFollowsTheDisplaysSelection) {
    StageFixture fixture;
    // Each module has a count of 4, so a template such as "{count} taps" has to read "4 taps".
    auto compact = [](const std::string& id, std::optional<std::string> activity, bool on = true) {
        auto module = installed(id, "Module " + id, std::move(activity));
        module.compactActivity = on;
        module.state = {{"count", "4"}};
        return module;
    };
    const auto off = compact("zq.kyro.off", "{count} off", false);
    const auto bare = compact("zq.kyro.bare", std::nullopt);
    const auto first = compact("zq.kyro.first", "{count} taps");
    auto legacy = compact("zq.kyro.legacy", "{count} readings");
    legacy.package.feeds = std::vector<zand::ModuleFeed>{{"bus", "Bus"}};
    // The order matters: the first two must be passed over before a usable module is reached, one
    // with compact activity off and one without a template. The list holds pointers to the locals
    // above, which have to outlive it.
    const std::vector<const zand::InstalledModule*> visible{&off, &bare, &first, &legacy};
    using Line = ModuleActivityView::Line;

    // Nothing ever selected: the first module with compact activity and a template.
    EXPECT_EQ(ModuleActivityView::line(visible, fixture.stage, kDisplay),
              (Line{QStringLiteral("Module zq.kyro.first"), QStringLiteral("4 taps")}));
    fixture.stage.select(QStringLiteral("local:zq.kyro.legacy"), kDisplay);
    EXPECT_EQ(ModuleActivityView::line(visible, fixture.stage, kDisplay),
              (Line{QStringLiteral("Module zq.kyro.legacy"), QStringLiteral("Legacy module offline")}));
    // Once something is selected there is no falling back to the first usable module: another
    // prefix, a built-in item, compact activity turned off or a missing template each give no
    // line.
    for (const char* selection :
         {"native:zq.kyro.first", "builtin:home", "local:zq.kyro.off", "local:zq.kyro.bare"}) {
        SCOPED_TRACE(selection);
        fixture.stage.select(QString::fromLatin1(selection), kDisplay);
        EXPECT_EQ(ModuleActivityView::line(visible, fixture.stage, kDisplay), std::nullopt);
    }
    // Another display's selection does not count.
    EXPECT_EQ(ModuleActivityView::line(visible, fixture.stage, kOtherDisplay)->text,
              QStringLiteral("4 taps"));
}

TEST_F(ModuleCardViewTest, TheWingRedrawsWithTheModulesState) {
    fixture.install(cardPackage());
    modules.setCompact("zq.kyro.card", true);
    ModuleActivityView wing(kDisplay, fixture.stage, modules);
    wing.show();
    // An ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(wing.shownLine());
    EXPECT_EQ(wing.shownLine()->text, QStringLiteral("0 steps"));
    EXPECT_TRUE(wing.isVisible());
    modules.invoke("zq.kyro.card", std::string("step"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return wing.shownLine() && wing.shownLine()->text == QStringLiteral("1 steps"); },
        kyrozand::testing::entryMsLeft()));
    fixture.stage.select(QStringLiteral("builtin:home"), kDisplay);
    EXPECT_FALSE(wing.shownLine());
    EXPECT_FALSE(wing.isVisible()); // no plugin line to take its place
}

TEST_F(ModuleCardViewTest, AnotherModulesChangeLeavesTheCardAndItsButtonsAlone) {
    fixture.install(cardPackage());
    fixture.install(cardPackage("zq.kyro.other"));
    auto card = show("zq.kyro.card");
    // A QPointer turns null when its button is deleted, so the comparison below tells a button
    // that was kept from one built anew under the same name.
    QPointer<QAbstractButton> step = button(card.get(), QStringLiteral("component:step"));
    ASSERT_TRUE(step);

    // The other module runs and ends: the button under the user's pointer stays.
    modules.invoke("zq.kyro.other", "step");
    ASSERT_TRUE(QTest::qWaitFor([&] { return modules.running().empty(); }, kyrozand::testing::entryMsLeft()));
    // Lets a redraw that is still queued happen now; otherwise the button could be compared before
    // it was replaced.
    QCoreApplication::processEvents();
    EXPECT_EQ(step.data(), button(card.get(), QStringLiteral("component:step")));

    // Its own change redraws it.
    modules.invoke("zq.kyro.card", "step");
    ASSERT_TRUE(QTest::qWaitFor([&] { return labelText(card.get(), "count") == QStringLiteral("1 steps"); },
                                kyrozand::testing::entryMsLeft()));
}

// Qt buttons read "&" in a text as the mark of a mnemonic, so a plain one would give "R&D" the
// shortcut Alt+D.
TEST(WorkspaceButtonTest, AnAmpersandInAModuleTitleIsACharacterNotAShortcut) {
    WorkspaceButton button(QStringLiteral("R&D"));
    EXPECT_EQ(button.text(), QStringLiteral("R&D"));
    EXPECT_TRUE(button.shortcut().isEmpty());
}
