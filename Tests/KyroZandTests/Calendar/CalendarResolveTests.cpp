// Resolving a saved link when the calendar service answers with copies that disagree:
// a store of our own stands in, since the service keeps one copy per occurrence.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "Features/Calendar/CalendarManager.h"
#include "Features/Calendar/CalendarStore.h"
#include "Support/UserDefaults.h"

#include "Shell/ShellTestSupport.h"
using namespace kyrozand;

namespace {

// Reachable, one calendar "cal", and the stored copies the test gives for any UID.
class CopiesStore final : public CalendarStore {
public:
    // The single calendar's identifier is "cal", the same one the copies and the references in
    // these tests carry, so a lookup by calendar finds it.
    explicit CopiesStore(std::vector<CalendarEvent> copies) : copies_(std::move(copies)) {
        calendars_.push_back({QStringLiteral("cal"), QStringLiteral("Work"), std::nullopt, std::nullopt, {}});
    }
    // Read afresh on every call, so a change of reachNow counts from the manager's next question
    // on.
    [[nodiscard]] Reach reach() const override { return reachNow; }
    void connectRegistry() override {}
    [[nodiscard]] const std::vector<CalendarInfo>& calendars() const override { return calendars_; }
    void watch(const QStringList&) override {}
    // Answers with no events whatever the range. The zero timer delivers the answer from the event
    // loop after this call has returned, so a test has to keep the loop running to see it.
    void occurrences(zand::Date, zand::Date, const QStringList&, Answer answer) override {
        QTimer::singleShot(0, [answer = std::move(answer)] { answer({}); });
    }
    // Calendar and UID are ignored: the given copies come back for any request. The lambda holds
    // its own copy of the list, so a pending answer does not reach back into the store.
    void storedEvents(const QString&, const QString&, Answer answer) override {
        QTimer::singleShot(0, [answer = std::move(answer), copies = copies_] { answer(copies); });
    }
    void setZone(const QTimeZone&) override {}

    // Public, so that a test can switch the service off and on between two reads.
    Reach reachNow = Reach::reachable;

private:
    std::vector<CalendarEvent> copies_;
    std::vector<CalendarInfo> calendars_;
};

// Calls differ in the title alone: calendar, UID and the one hour from 1781085600 to 1781089200
// are fixed. The same title twice therefore gives equal events, another title gives a differing
// copy of the same event.
CalendarEvent copy(const char* title) {
    CalendarEvent event;
    event.calendar = {QStringLiteral("cal"), QStringLiteral("Work"), std::nullopt, std::nullopt, {}};
    event.uid = QStringLiteral("ev");
    event.title = QString::fromLatin1(title);
    event.start = zand::Date::fromUnixSeconds(1781085600);
    event.end = zand::Date::fromUnixSeconds(1781089200);
    return event;
}

// Runs one sdkResolve to its end against a store holding these copies and returns the event and
// the failure text. The wait comes before the return because the callback writes into a local
// variable.
std::pair<std::optional<zand::PluginCalendarEvent>, std::string> resolve(std::vector<CalendarEvent> copies) {
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    CalendarManager manager(defaults);
    manager.setStore(std::make_unique<CopiesStore>(std::move(copies)));
    zand::PluginCalendarReference reference;
    reference.calendar = "cal";
    // The part after "external:" is the UID that copy() gives its events.
    reference.event = "external:ev";
    reference.occurrence = "single";
    // The outer optional says whether the callback has run at all, the inner one whether it
    // brought an event.
    std::optional<std::pair<std::optional<zand::PluginCalendarEvent>, std::string>> answer;
    manager.sdkResolve(reference, [&](std::optional<zand::PluginCalendarEvent> event, std::string failure) {
        answer.emplace(std::move(event), std::move(failure));
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, kyrozand::testing::entryMsLeft()));
    // After a timeout this is no event with an empty text. The text alone would look like success,
    // so the expectation above is what marks the test as failed.
    return answer.value_or(std::pair<std::optional<zand::PluginCalendarEvent>, std::string>{});
}

} // namespace

TEST(CalendarResolve, DifferingCopiesAreAmbiguousAndEqualCopiesCountOnce) {
    // Same UID and times but two titles: no copy is picked, and the caller gets a failure instead
    // of an event.
    const auto differing = resolve({copy("Budget"), copy("Budget (moved)")});
    EXPECT_FALSE(differing.first);
    EXPECT_EQ(differing.second, "The calendar returned ambiguous copies. Relink the intended occurrence.");

    const auto equal = resolve({copy("Budget"), copy("Budget")});
    EXPECT_EQ(equal.second, "");
    // Stops here when there is no event, since the next line dereferences it.
    ASSERT_TRUE(equal.first);
    EXPECT_EQ(equal.first->title, "Budget");
}

TEST(CalendarResolve, ReadsTakeTheServicesReachIntoTheStatus) {
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    CalendarManager manager(defaults);
    auto owned = std::make_unique<CopiesStore>(std::vector<CalendarEvent>{copy("Budget")});
    // Taken before the move: handing over the unique_ptr leaves the object where it is, so the
    // reference stays usable while the manager keeps this store.
    CopiesStore& store = *owned;
    manager.setStore(std::move(owned));
    // Setting a reachable store does not change the status yet; the first read below does.
    ASSERT_EQ(manager.authorizationStatus(), CalendarManager::notDetermined);

    std::optional<std::string> listFailure;
    manager.sdkEvents(
        zand::Date::fromUnixSeconds(1781085600), zand::Date::fromUnixSeconds(1781089200),
        [&](std::vector<zand::PluginCalendarEvent>, std::string failure) { listFailure = failure; });
    // Checked before the event loop runs, so the status has to change within the sdkEvents call
    // itself and not with its answer.
    EXPECT_EQ(manager.authorizationStatus(), CalendarManager::fullAccess);
    ASSERT_TRUE(QTest::qWaitFor([&] { return listFailure.has_value(); }, kyrozand::testing::entryMsLeft()));
    // The store has no occurrences to give, yet the text is empty: an empty list from a reachable
    // service is a success.
    EXPECT_EQ(*listFailure, "");

    store.reachNow = CalendarStore::Reach::unreachable;
    std::optional<std::string> readFailure;
    zand::PluginCalendarReference reference;
    reference.calendar = "cal";
    reference.event = "external:ev";
    reference.occurrence = "single";
    manager.sdkResolve(reference, [&](std::optional<zand::PluginCalendarEvent>, std::string failure) {
        readFailure = failure;
    });
    // Again before the wait: the read that finds the service gone takes the status from full
    // access to denied at once.
    EXPECT_EQ(manager.authorizationStatus(), CalendarManager::denied);
    ASSERT_TRUE(QTest::qWaitFor([&] { return readFailure.has_value(); }, kyrozand::testing::entryMsLeft()));
    EXPECT_EQ(*readFailure, "The calendar service cannot be reached. Try again once it is running.");
}

// Without a service that answers now, neither read succeeds: "no events" and "no
// calendar" never look alike to the caller, also while the service is asked again.
TEST(CalendarResolve, ReadsFailWhileTheServiceDoesNotAnswer) {
    // Each state gets a manager, store and defaults of its own, so nothing carries over from the
    // state before.
    for (const auto reach :
         {CalendarStore::Reach::unknown, CalendarStore::Reach::trying, CalendarStore::Reach::unreachable}) {
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
        CalendarManager manager(defaults);
        auto owned = std::make_unique<CopiesStore>(std::vector<CalendarEvent>{copy("Budget")});
        CopiesStore& store = *owned;
        manager.setStore(std::move(owned));
        // Reached once, so the published status was full access when the service went.
        std::optional<std::string> first;
        manager.sdkEvents(
            zand::Date::fromUnixSeconds(1781085600), zand::Date::fromUnixSeconds(1781089200),
            [&](std::vector<zand::PluginCalendarEvent>, std::string failure) { first = failure; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return first.has_value(); }, kyrozand::testing::entryMsLeft()));
        // Changed only after the first answer has arrived, so that read is not affected.
        store.reachNow = reach;

        std::optional<std::string> listFailure;
        manager.sdkEvents(
            zand::Date::fromUnixSeconds(1781085600), zand::Date::fromUnixSeconds(1781089200),
            [&](std::vector<zand::PluginCalendarEvent>, std::string failure) { listFailure = failure; });
        std::optional<std::string> readFailure;
        zand::PluginCalendarReference reference;
        reference.calendar = "cal";
        reference.event = "external:ev";
        reference.occurrence = "single";
        manager.sdkResolve(reference, [&](std::optional<zand::PluginCalendarEvent>, std::string failure) {
            readFailure = failure;
        });
        // Both reads are under way together, and the wait ends only when both callbacks have run.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return listFailure && readFailure; }, kyrozand::testing::entryMsLeft()));
        // All three states give the same text, so the number of the state is printed to tell which
        // round failed.
        EXPECT_EQ(*listFailure, "The calendar service cannot be reached. Try again once it is running.")
            << int(reach);
        EXPECT_EQ(*readFailure, "The calendar service cannot be reached. Try again once it is running.")
            << int(reach);
    }
}
