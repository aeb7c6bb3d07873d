/*
 * Exercises the timers' settings pane through its real controls and checks both directions: a
 * control writes the stored setting, and a setting changed elsewhere updates the control.
 * Settings, manager and recorded sounds come from TimerFixture, and pane() builds the view on
 * first use. What a test stores before pane() tests how the view is filled; what it stores
 * afterwards tests how the view follows changes.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDBusConnection>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

#include "Features/Timers/TimerBannerService.h"
#include "Features/Timers/TimersSettingsView.h"
#include "Features/Timers/TimersStepper.h"
#include "Timers/TimerTestSupport.h"

namespace kyrozand::test {
namespace {

using Keys = TimerManager::Keys;

// The pane against a manager on private defaults; its banners go nowhere (a bus that
// is not there), so the pane shows the missing-bundle row.
class TimersSettingsViewTest : public ::testing::Test, public TimerFixture {
protected:
    TimersSettingsViewTest()
        : banners(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/kyrozand-bus"),
                                                QStringLiteral("kyrozand-nowhere")),
                  QStringLiteral("/nonexistent/kyrozand-banner")) {}

    // Uses the manager a test has already made, or makes one. Later calls return the same view, so
    // tests can go on through the view member once this has run.
    TimersSettingsView& pane() {
        if (!view)
            view = std::make_unique<TimersSettingsView>(manager ? *manager : make(), banners);
        return *view;
    }

    TimerBannerService banners;
    // Declared after the banner service and destroyed before it. The fixture is a base class, so
    // the manager and settings outlive the view as well.
    std::unique_ptr<TimersSettingsView> view;
};

TEST_F(TimersSettingsViewTest, FillingThePaneStoresNothingAndAStrangeSoundStaysStored) {
    make();
    defaults->setText(Keys::completionSound, QStringLiteral("Tink"));
    defaults->setInteger(Keys::focusMinutes, 3);
    // Attached after the test's own two writes and before the pane exists, so the count covers
    // just what filling the pane does.
    QSignalSpy writes(defaults.get(), &UserDefaults::changed);
    pane();
    for (const QString& key : {Keys::autoOpenOnComplete, Keys::autoAdvance, Keys::shortBreakMinutes})
        EXPECT_FALSE(defaults->contains(key)) << key.toStdString();
    EXPECT_EQ(writes.count(), 0);
    // Tink is not among the picker's nine entries, so nothing is selected. Falling back to the
    // first entry could overwrite the stored name.
    EXPECT_EQ(view->soundPicker()->currentIndex(), -1);
    EXPECT_EQ(view->soundPicker()->count(), 9);
    EXPECT_EQ(defaults->text(Keys::completionSound), QStringLiteral("Tink"));
    // The preview depends on the stored name not being None, not on the picker having a selection.
    EXPECT_TRUE(view->previewButton()->isEnabled());
    // The label shows the stored 3 as it is, although the focus stepper goes no lower than 5.
    EXPECT_EQ(view->stepper(0)->label()->text(), QStringLiteral("Focus: 3 min"));
    EXPECT_EQ(defaults->integer(Keys::focusMinutes), 3);
    // A press starts from the stored value, clamped into the range.
    view->stepper(0)->upButton()->click();
    // The focus step is 5, so 3 becomes 8. The result lies inside the range and is not rounded to
    // a multiple of 5.
    EXPECT_EQ(defaults->integer(Keys::focusMinutes), 8);
    EXPECT_EQ(view->stepper(0)->label()->text(), QStringLiteral("Focus: 8 min"));
}

TEST_F(TimersSettingsViewTest, ChoosingASoundStoresItAndNoneDisablesThePreview) {
    pane();
    // The index comes from the manager's option list, so the picker must hold its entries in that
    // same order.
    view->soundPicker()->setCurrentIndex(
        TimerManager::completionSoundOptions().indexOf(QStringLiteral("None")));
    EXPECT_EQ(defaults->text(Keys::completionSound), QStringLiteral("None"));
    EXPECT_FALSE(view->previewButton()->isEnabled());
    // Written past the pane on purpose: the picker and the preview button must both follow the
    // change.
    defaults->setText(Keys::completionSound, QStringLiteral("Purr")); // changed elsewhere
    EXPECT_EQ(view->soundPicker()->currentText(), QStringLiteral("Soft buzz"));
    EXPECT_TRUE(view->previewButton()->isEnabled());
    view->previewButton()->click();
    // The sound output is handed the stored name, not the title shown in the picker.
    EXPECT_EQ(sound.played, QStringList{QStringLiteral("Purr")});
}

// The picker shows names of our own; what it stores, and what older settings hold, are
// the sound files' names, so a stored choice keeps its sound.
TEST_F(TimersSettingsViewTest, SoundsHaveNamesOfOurOwnAndStoredNamesKeepTheirSound) {
    pane();
    QStringList shown;
    for (int i = 0; i < view->soundPicker()->count(); ++i)
        shown << view->soundPicker()->itemText(i);
    EXPECT_EQ(shown, QStringList({"High bell", "Short beep", "Rising chime", "Wavering tone", "Two low notes",
                                  "Soft buzz", "Two bells", "Deep tone", "None"}));
    // For these eight names the stored text selects its title, stays out of the visible list and
    // is what the preview plays.
    for (const char* old : {"Glass", "Ping", "Hero", "Submarine", "Funk", "Purr", "Sosumi", "Basso"}) {
        defaults->setText(Keys::completionSound, QString::fromLatin1(old));
        EXPECT_EQ(view->soundPicker()->currentText(),
                  TimerManager::completionSoundTitle(QString::fromLatin1(old)));
        EXPECT_FALSE(shown.contains(QString::fromLatin1(old))) << old;
        // The recorder keeps adding names, so it is emptied to leave one expected entry per round.
        sound.played.clear();
        view->previewButton()->click();
        EXPECT_EQ(sound.played, QStringList{QString::fromLatin1(old)});
    }
    // The opposite direction: picking a title stores the sound file's name and not the title.
    view->soundPicker()->setCurrentIndex(shown.indexOf(QStringLiteral("Two bells")));
    EXPECT_EQ(defaults->text(Keys::completionSound), QStringLiteral("Sosumi"));
}

TEST_F(TimersSettingsViewTest, SteppersStopAtTheEndsOfTheirRanges) {
    struct Case {
        int index;
        QString key;
        qint64 start;
        bool up;
        qint64 expected;
        QString label;
    };
    // The minute steppers move by 5 and the session stepper by 1. The short break row starts at
    // its maximum of 30, where the button is already off, so the click changes nothing.
    const Case cases[] = {
        {0, Keys::focusMinutes, 85, true, 90, QStringLiteral("Focus: 90 min")},
        {0, Keys::focusMinutes, 10, false, 5, QStringLiteral("Focus: 5 min")},
        {1, Keys::shortBreakMinutes, 30, true, 30, QStringLiteral("Short break: 30 min")},
        {2, Keys::longBreakMinutes, 10, false, 5, QStringLiteral("Long break: 5 min")},
        {3, Keys::sessionsPerCycle, 7, true, 8, QStringLiteral("Sessions before long break: 8")},
        {3, Keys::sessionsPerCycle, 3, false, 2, QStringLiteral("Sessions before long break: 2")},
    };
    pane();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        // Written after the pane was built, so the stepper must pick up the new value before it is
        // pressed.
        defaults->setInteger(c.key, c.start);
        TimersStepper* stepper = view->stepper(c.index);
        (c.up ? stepper->upButton() : stepper->downButton())->click();
        EXPECT_EQ(defaults->integer(c.key), c.expected);
        EXPECT_EQ(stepper->label()->text(), c.label);
        // At its end the button that would pass it is off, and pressing anyway is nothing.
        const bool atEnd = (c.up ? stepper->upButton() : stepper->downButton())->isEnabled();
        // Despite its name, atEnd holds whether the button is enabled, so false is what the end of
        // the range should give.
        EXPECT_FALSE(atEnd);
        // Calls the step directly, which goes round the disabled button and checks that the
        // stepper itself holds the limit.
        c.up ? stepper->stepUp() : stepper->stepDown();
        EXPECT_EQ(defaults->integer(c.key), c.expected);
    }
}

TEST_F(TimersSettingsViewTest, WithoutTheHelperOrABusTheRowAsksForTheBundledBuild) {
    // Showing the pane lets its notification row settle on a state before the checks.
    pane().show();
    EXPECT_EQ(view->notificationRow(), TimersSettingsView::Row::noBundle);
    EXPECT_EQ(view->notificationLabel()->text(),
              QStringLiteral("Notifications require the bundled KyroZand build."));
    // isVisibleTo() asks whether the button would show along with the pane, so false means that
    // the button itself was hidden.
    EXPECT_FALSE(view->enableButton()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->openSettingsButton()->isVisibleTo(view.get()));
    // An unreachable bus leaves the permission undecided; it is not reported as a refusal.
    EXPECT_EQ(banners.status(), TimerBannerService::Status::notDetermined);
}

} // namespace
} // namespace kyrozand::test
