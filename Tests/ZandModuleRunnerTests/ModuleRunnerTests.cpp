/*
 * Runs the module runner as a separate process, writes a JSON request to its input and checks the
 * single document it prints. The builders stack: package() describes a module, request() adds
 * state, settings and an action, and feedRequest() turns that into an event delivery, so a test
 * can spoil one part and leave the rest valid. answerTo() and errorFor() require exit status 0
 * even for a refused request; tests whose run must end without an answer call runRunner() and look
 * at the process result themselves.
 */
#include <string>

#include <gtest/gtest.h>

#include "ProgramRun.h"
#include "zand/Json.h"
#include "zand/ModuleRecords.h"
#include "zand/Text.h"

using namespace zand;
using zand::testing::ProgramRun;
using zand::testing::runProgram;

namespace {

// Compared as whole strings, so a change of wording in the runner must be made here too.
const char* const kEntryMissing = "Module must define a working reduce(state, action, settings) function.";
const char* const kActionFailed = "Module action failed. Previous state was kept.";
const char* const kBadState = "Module returned invalid or oversized state.";
const char* const kFeedRefused = "Feed event is not allowed.";

ModulePackage package(std::string script) {
    ModulePackage p;
    p.id = "zq.kyro.test";
    p.name = "Test";
    p.version = "1.0.0";
    p.author = "Kyro";
    // Differs from the 41 that request() sends as the current state, so an answer of 42 shows that
    // the request's state reached the script, not this one.
    p.initialState = {{"count", "0"}};
    p.settings = {{"unit", "Unit", "metric"}};
    p.actions = {{"greet", "Greet"}, {"reset", "Reset"}};
    p.script = std::move(script);
    return p;
}

ModuleRequest request(std::string script, std::optional<std::string> action = "greet") {
    ModuleRequest r{
        package(std::move(script)), {{"count", "41"}}, {{"unit", "metric"}}, std::move(action), {}};
    return r;
}

// Permission, declared feed and event belong together: a test gets the refusal by taking the first
// two away or by naming another feed. There is no action, since the event alone starts the script.
ModuleRequest feedRequest(std::string script, ModuleFeedEvent event) {
    auto r = request(std::move(script), std::nullopt);
    r.package.permissions = {ModulePackage::mqttReadPermission};
    r.package.feeds = std::vector<ModuleFeed>{{"sensor", "Sensor"}};
    r.event = std::move(event);
    return r;
}

// Takes raw text rather than a ModuleRequest, so tests can send padded, empty or oversized input.
ProgramRun runRunner(const std::string& input) {
    return runProgram({ZAND_MODULE_RUNNER}, input);
}

// A run that reached its answer: exit status 0, one document, nothing else.
ModuleResponse answerTo(const std::string& input) {
    const auto run = runRunner(input);
    // EXPECT is used because ASSERT needs a function that returns void; the checks go on and the
    // caller still gets a response.
    EXPECT_TRUE(run.exited && run.status == 0) << "exited " << run.exited << " status " << run.status;
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(run.out.ends_with('\n'));
    try {
        return json::decodeDocument<ModuleResponse>(run.out);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unreadable answer: " << run.out;
        // Holds neither state nor error, so errorFor() turns it into "<no error>", which matches
        // none of the expected sentences.
        return ModuleResponse(std::nullopt, std::nullopt);
    }
}

ModuleResponse answerTo(const ModuleRequest& r) {
    return answerTo(json::encodeDocument(r));
}

std::string errorFor(const ModuleRequest& r) {
    const auto answer = answerTo(r);
    EXPECT_FALSE(answer.state.has_value());
    return answer.error.value_or("<no error>");
}

// What the shared decoder says about a document read as a state.
std::string decoderDescription(const std::string& document) {
    // Expected texts are taken from the decoder rather than written out, so they follow its
    // wording. "<decoded>" makes a case fail if its document turns out to be readable.
    try {
        (void)json::decodeDocument<ModuleTextMap>(document);
    } catch (const json::DecodeError& e) {
        return e.what();
    }
    return "<decoded>";
}

} // namespace

TEST(ModuleRunnerProgram, RunsReduceWithStateActionAndSettings) {
    const auto answer = answerTo(request(R"(
        function reduce(state, action, settings) {
            return { count: String(Number(state.count) + 1), action: String(action), unit: settings.unit };
        })"));
    ASSERT_TRUE(answer.state);
    EXPECT_EQ(*answer.state, (ModuleTextMap{{"count", "42"}, {"action", "greet"}, {"unit", "metric"}}));
    EXPECT_FALSE(answer.error);

    // Without an action the second argument is null; the answer is exactly one document.
    const auto run = runRunner(json::encodeDocument(request(
        "function reduce(s, a) { return { second: a === null ? 'null' : typeof a }; }", std::nullopt)));
    EXPECT_EQ(run.out, R"({"state":{"second":"null"}})");
}

// The sentence depends on how far the script got. An undefined reduce fails the entry check, while
// 5 passes it and fails when called. A null, number, text or promise fails the action. A function
// passes that step, but JSON.stringify gives undefined for it, so it counts as bad state. An array
// does turn into JSON and is refused when decoded as a map of texts.
TEST(ModuleRunnerProgram, AnswersEachScriptFailureWithItsSentence) {
    const std::string longKey(600, 'k');
    struct Case {
        const char* name;
        std::string script;
        std::string expected;
    } cases[] = {
        {"throws at top level", "throw new Error('boom'); function reduce(s) { return s; }", kEntryMissing},
        {"no reduce", "function reduceIt(s) { return s; }", kEntryMissing},
        {"reduce undefined", "var reduce = undefined;", kEntryMissing},
        {"reduce not a function", "var reduce = 5;", kActionFailed},
        {"reduce throws", "function reduce() { throw new Error('no'); }", kActionFailed},
        {"returns null", "function reduce() { return null; }", kActionFailed},
        {"returns nothing", "function reduce() {}", kActionFailed},
        {"returns a number", "function reduce() { return 7; }", kActionFailed},
        {"returns a text", "function reduce() { return 'state'; }", kActionFailed},
        {"returns a promise", "async function reduce(s) { return s; }", kActionFailed},
        {"returns a function", "function reduce() { return function () {}; }", kBadState},
        {"stringify replaced by a thrower",
         "function reduce(s) { JSON.stringify = () => { throw 1; }; return s; }", kBadState},
        {"breaks the key rule", "function reduce() { return { _x: 'a' }; }", kBadState},
        {"returns an array", "function reduce() { return ['a']; }", decoderDescription(R"(["a"])")},
        {"returns a number value", "function reduce() { return { count: 1 }; }",
         decoderDescription(R"({"count":1})")},
        // The description names the key; the answer keeps its first 500 characters.
        {"long description", "function reduce() { return { " + longKey + ": 1 }; }",
         text::prefixCharacters(decoderDescription("{\"" + longKey + "\":1}"), 500)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorFor(request(c.script)), c.expected) << c.name;
    // Guards the last case: were the full description 500 characters or shorter, nothing would be
    // cut and the case would prove nothing.
    EXPECT_GT(decoderDescription("{\"" + longKey + "\":1}").size(), 500u);
}

TEST(ModuleRunnerProgram, ReturnedStateIsLimitedTo32768BytesOfJson) {
    // 15 values of 2,048 bytes and one filler; {"a00":"…",…} measured exactly.
    auto stateScript = [](std::size_t totalBytes) {
        ModuleTextMap state;
        for (int i = 0; i < 15; ++i)
            state["a" + std::to_string(10 + i)] = std::string(2048, 'x');
        // Measured before z is added: the 15 entries take 2,056 bytes each, plus 14 commas and 2
        // braces, 30,856 in all. The empty z entry with its comma takes 7, so 32,768 leaves 1,905
        // for the filler and 32,769 leaves 1,906. Both stay under 2,048, so the total size is what
        // decides. totalBytes must not be below base + 7, or the unsigned subtraction wraps.
        const std::size_t base = json::encodeDocument(state).size();
        const std::size_t filler = totalBytes - base - std::string(R"(,"z":"")").size();
        state["z"] = std::string(filler, 'y');
        EXPECT_EQ(json::encodeDocument(state).size(), totalBytes);
        return "function reduce() { return " + json::encodeDocument(state) + "; }";
    };
    const auto accepted = answerTo(request(stateScript(32768)));
    ASSERT_TRUE(accepted.state);
    EXPECT_EQ(accepted.state->size(), 16u);
    EXPECT_EQ(errorFor(request(stateScript(32769))), kBadState);
}

TEST(ModuleRunnerProgram, RefusesOversizedAndUnreadableRequests) {
    // Padding after the document keeps it valid: 458,752 bytes are read and run.
    const std::string document =
        json::encodeDocument(request("function reduce(s) { return { size: 'ok' }; }"));
    const std::string exact = document + std::string(458752 - document.size(), ' ');
    const auto answer = answerTo(exact);
    ASSERT_TRUE(answer.state) << answer.error.value_or("");
    EXPECT_EQ(answer.state->at("size"), "ok");

    EXPECT_EQ(answerTo(exact + " ").error, "Module request is too large.");
    // Blank input is no document at all, yet it gets the size sentence, so size is judged before
    // decoding.
    EXPECT_EQ(answerTo(std::string(2'000'000, ' ')).error, "Module request is too large.");

    std::string emptyDescription;
    try {
        (void)json::decodeDocument<ModuleRequest>("");
    } catch (const json::DecodeError& e) {
        emptyDescription = e.what();
    }
    EXPECT_EQ(answerTo("").error, emptyDescription);
}

TEST(ModuleRunnerProgram, ChecksPackageStateAndActionBeforeTheScriptRuns) {
    // An endless top-level loop would use up the CPU limit: a sentence proves the
    // script never ran.
    const std::string endless = "for (;;) {} function reduce(s) { return s; }";
    EXPECT_EQ(errorFor(request(endless, "launch")), "The requested action is not declared by this module.");

    auto badPackage = request(endless);
    badPackage.package.version = "1.0";
    EXPECT_EQ(errorFor(badPackage), "Use a three-part module version, such as 1.0.0.");

    auto badState = request(endless);
    badState.state = {{"bad key", "x"}};
    EXPECT_EQ(errorFor(badState), kBadState);

    auto badConfiguration = request(endless);
    // One byte over 2,048, the value length that the state size test gets accepted. Settings share
    // the sentence used for a bad state.
    badConfiguration.configuration = {{"unit", std::string(2049, 'm')}};
    EXPECT_EQ(errorFor(badConfiguration), kBadState);
}

TEST(ModuleRunnerProgram, DeliversFeedEventsToReceive) {
    // Both functions are defined, and `by` tells which one ran.
    const std::string script = R"(
        function reduce() { return { by: 'reduce' }; }
        function receive(state, event, settings) {
            return { by: 'receive', feed: event.feedID, json: event.json, unit: settings.unit };
        })";
    const std::string payload = R"({"t":21.5})";
    const auto answer = answerTo(feedRequest(script, {"sensor", payload}));
    ASSERT_TRUE(answer.state) << answer.error.value_or("");
    EXPECT_EQ(*answer.state,
              (ModuleTextMap{{"by", "receive"}, {"feed", "sensor"}, {"json", payload}, {"unit", "metric"}}));

    // 65,536 bytes of event text are allowed, one more is not.
    const std::string measure = "function receive(s, e) { return { length: String(e.json.length) }; }";
    // 65,534 letters and two quotes make 65,536 bytes. The space added further down keeps the text
    // valid JSON, so the refusal is due to length alone.
    const std::string limit = "\"" + std::string(65534, 'a') + "\"";
    const auto atLimit = answerTo(feedRequest(measure, {"sensor", limit}));
    ASSERT_TRUE(atLimit.state) << atLimit.error.value_or("");
    EXPECT_EQ(atLimit.state->at("length"), "65536");
    EXPECT_EQ(errorFor(feedRequest(measure, {"sensor", limit + " "})), kFeedRefused);
    EXPECT_EQ(errorFor(feedRequest(script, {"other", payload})), kFeedRefused);

    auto noPermission = feedRequest(script, {"sensor", payload});
    // Removing both leaves a module that declares no feeds, and an event sent to it gets the same
    // sentence as an unknown feed.
    noPermission.package.permissions.clear();
    noPermission.package.feeds.reset();
    EXPECT_EQ(errorFor(noPermission), kFeedRefused);

    // A module without `receive` gets the entry sentence, and an event with an action
    // still needs that action declared.
    EXPECT_EQ(errorFor(feedRequest("function reduce(s) { return s; }", {"sensor", payload})), kEntryMissing);
    auto withAction = feedRequest(script, {"sensor", payload});
    withAction.action = "greet";
    // With both an action and an event, the event decides: receive runs, not reduce.
    EXPECT_EQ(answerTo(withAction).state->at("by"), "receive");
    withAction.action = "launch";
    EXPECT_EQ(errorFor(withAction), "The requested action is not declared by this module.");
}

TEST(ModuleRunnerProgram, EndlessLoopIsEndedByTheCpuLimitWithoutAnswer) {
    const auto run = runRunner(json::encodeDocument(request("function reduce() { for (;;) {} }")));
    // Holds for an end by signal as well as for a non-zero exit status, so the test does not
    // depend on how the limit takes effect.
    EXPECT_FALSE(run.exited && run.status == 0);
    EXPECT_EQ(run.out, "");
}

TEST(ModuleRunnerProgram, UnboundedAllocationEndsTheRunWithoutAnswer) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator meets exhaustion its own way";
#endif
    // The runner's data budget (256 MiB on top of the engine's start) plus room for
    // the engine's own pages. Unbounded, each of these scripts passes 700 MiB within
    // its CPU time on a desktop machine; a slow machine may reach the CPU limit
    // first, which ends the run just the same.
    constexpr long kCeilingKiB = (256 + 64) * 1024;
    // Plain arrays, typed arrays and objects come from different heaps of the
    // engine; the budget must hold for each.
    const char* scripts[] = {
        "function reduce() { const a = []; for (;;) a.push(new Array(1e6).fill(1.5)); }",
        "function reduce() { const a = []; for (;;) a.push(new Float64Array(1e7).fill(1)); }",
        "function reduce() { const a = []; for (;;) a.push({ a: 1, b: [1, 2, 3] }); }",
        // Caught once, the shortage still ends the run when it escapes.
        "const hoard = []; try { for (;;) hoard.push(new Array(1e6).fill(2.5)); } catch (e) {}"
        "function reduce() { for (;;) hoard.push(new Array(1e6).fill(3.5)); }",
    };
    for (const char* script : scripts) {
        const auto run = runRunner(json::encodeDocument(request(script)));
        EXPECT_FALSE(run.exited && run.status == 0) << script;
        EXPECT_EQ(run.out, "") << script;
        // The peak must stay below 320 * 1024 = 327,680 KiB. A missing answer would also follow
        // from the CPU limit, so this is the check that memory itself was bounded; the CPU time in
        // the message helps tell which limit was met.
        EXPECT_LT(run.peakKiB, kCeilingKiB) << script << " (" << run.cpuSeconds << " s of CPU time)";
    }
}
