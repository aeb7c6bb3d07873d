#pragma once

// How long a test may wait for the state it waits on: until shortly before its ctest
// entry's own time limit, or before its share of it where the entry runs several tests.
// A wait with a shorter deadline of its own fails on a busy machine although the program
// was only slow; one without any hangs until ctest ends the entry and says nothing of
// what was awaited. Waiting to this deadline and then failing with a sentence of the
// test's own does neither.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace zand::testing {

// The entry's time limit. The build tells an entry with a limit of its own through
// KYROZAND_TEST_SECONDS (Tests/Common/EntryLimits.cmake); the others have the limit of
// the stage that runs them (`ctest --timeout`): 300 s, 600 s for a sanitizer build.
inline std::chrono::seconds entryLimit() {
    if (const char* text = std::getenv("KYROZAND_TEST_SECONDS")) {
        char* end = nullptr;
        const long seconds = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && seconds > 0)
            return std::chrono::seconds(seconds);
    }
#if defined(__SANITIZE_ADDRESS__)
    return std::chrono::seconds(600);
#else
    return std::chrono::seconds(300);
#endif
}

// When this test program started: close to when its entry started (a test session's
// own start comes before it, which the margin below leaves room for).
inline const std::chrono::steady_clock::time_point programStart = std::chrono::steady_clock::now();

// When the program began running its tests, on the steady clock; its start before then.
inline std::chrono::steady_clock::time_point testsStart() {
    const auto began = ::testing::UnitTest::GetInstance()->start_timestamp();
    if (began <= 0)
        return programStart;
    const auto now = std::chrono::steady_clock::now();
    const auto since = std::chrono::system_clock::now() - std::chrono::system_clock::time_point(
                                                              std::chrono::milliseconds(began));
    const auto start = now - std::chrono::duration_cast<std::chrono::steady_clock::duration>(since);
    // Within the program's life whatever the wall clock did meanwhile.
    return std::clamp(start, programStart, now);
}

// How many of the program's tests have not started yet, the running one aside.
inline int testsStillToStart() {
    const ::testing::UnitTest* unit = ::testing::UnitTest::GetInstance();
    const ::testing::TestInfo* running = unit->current_test_info();
    int count = 0;
    for (int s = 0; s < unit->total_test_suite_count(); ++s) {
        const ::testing::TestSuite* suite = unit->GetTestSuite(s);
        for (int t = 0; t < suite->total_test_count(); ++t) {
            const ::testing::TestInfo* info = suite->GetTestInfo(t);
            if (info != running && info->should_run() && info->result()->start_timestamp() == 0)
                ++count;
        }
    }
    return count;
}

// The moment the running test's waits give up. The entry's own end is a sixth of its
// limit (at least 10 s) before ctest would end it, so that the failing wait's sentence is
// reported. An entry that runs several tests (a session of its own) gives each an equal
// share of that time: a test may use what the tests before it left unused and its own
// share, never the shares of the tests after it, so a test that fails by waiting for
// something that never comes still leaves every later test the time it needs.
inline std::chrono::steady_clock::time_point entryDeadline() {
    const auto limit = entryLimit();
    const auto margin = std::max<std::chrono::steady_clock::duration>(limit / 6, std::chrono::seconds(10));
    const auto end = programStart + limit - margin;
    const int toRun = ::testing::UnitTest::GetInstance()->test_to_run_count();
    const int after = testsStillToStart();
    if (toRun <= 1 || after <= 0)
        return end;
    // The shares are of the time left once the tests begin: the program's own start (its
    // application object, fonts, a session's buses) took seconds on a busy machine, all
    // of it out of the first test's share, which then failed within a second.
    const auto share = (end - testsStart()) / toRun;
    return end - after * share;
}

// What is left of the entry's time until that deadline (zero once it has passed).
inline std::chrono::milliseconds entryTimeLeft() {
    const auto left = entryDeadline() - std::chrono::steady_clock::now();
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(left));
}

// Whether `condition` came true before the entry's deadline; checked every `poll`.
// For code without an event loop (the Qt suites have their own `waitUntil`).
template <class Condition>
bool waitWithinEntry(Condition condition, std::chrono::milliseconds poll = std::chrono::milliseconds(5)) {
    const auto deadline = entryDeadline();
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(poll);
    }
    return true;
}

} // namespace zand::testing
