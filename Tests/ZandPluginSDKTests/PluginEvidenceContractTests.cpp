/*
 * Checks how a question and its sources are packed into text arguments, how an answer is tied to
 * that question, and how earlier exchanges travel with it. Packing validates the question, splits
 * its sources into JSON pages of at most 2,048 bytes and names them sources_0 onwards; reading
 * joins the pages again and refuses gaps. An answer is validated against the question it belongs
 * to, since its snapshot and citations must match. The chat contract adds one history argument to
 * the same packed values, and the catalog test decides which registered actions fit either
 * contract.
 */
#include <gtest/gtest.h>

#include "ZandTestSupport.h"
#include "zand/PluginEvidenceChat.h"

using namespace zand;
using zand::testing::problemOf;
using zand::testing::repeated;

namespace {

const char* const kBounds = "Invalid evidence question or source bounds.";
const char* const kPages = "Evidence exceeds eight text pages.";
const char* const kStale = "The answer has missing, unknown or stale citations.";
const char* const kContext = "Conversation context exceeds its limit.";

// A valid snapshot of 64 hex digits, shared by questions and answers so that they match unless a
// case replaces it.
const std::string kSnapshot = repeated("A", 64);

PluginEvidenceQuestion question(std::vector<PluginEvidenceSource> sources, std::string text = "Why?") {
    return PluginEvidenceQuestion(std::move(text), kSnapshot, std::move(sources));
}

// Ids start at s1 because s0 is not a valid source id. The text length is adjustable so that tests
// can control how many sources fit on a page.
std::vector<PluginEvidenceSource> sources(std::size_t count, std::size_t textBytes = 10) {
    std::vector<PluginEvidenceSource> out;
    for (std::size_t i = 1; i <= count; ++i)
        out.emplace_back("s" + std::to_string(i), "Label", repeated("t", textBytes));
    return out;
}

// values() both validates and packs, so this reports bound faults and page faults alike. The
// packed result itself is dropped.
std::string packProblem(const PluginEvidenceQuestion& q) {
    return problemOf([&] { (void)q.values(); });
}

PluginEvidenceAnswer answered(std::vector<PluginEvidenceStatement> statements) {
    return PluginEvidenceAnswer(kSnapshot, "answered", std::move(statements));
}

} // namespace

// A source id is "s" and one to five digits without a leading zero: s99999 passes, s01 and s123456
// fail. The snapshot length counts characters, as 64 fullwidth digits take 192 bytes and still
// pass. Two texts of 1,600 bytes can't share a page, so eight such sources fill eight pages and a
// ninth is too many. An oversized source gives a different sentence when it comes after a small
// one than when it stands alone.
TEST(EvidenceContract, QuestionBounds) {
    struct Case {
        PluginEvidenceQuestion q;
        std::string problem;
    } cases[] = {
        {question(sources(1), " \n "), kBounds},
        {question(sources(1), repeated("q", 1024)), ""},
        {question(sources(1), repeated("q", 1025)), kBounds},
        {PluginEvidenceQuestion("Why?", repeated("a", 63), sources(1)), kBounds},
        {PluginEvidenceQuestion("Why?", repeated("a", 63) + "g", sources(1)), kBounds},
        {PluginEvidenceQuestion("Why?", repeated("\xEF\xBC\x91", 64), sources(1)), ""}, // fullwidth 1
        {question(sources(48)), ""},
        {question(sources(49)), kBounds},
        {question({}), kBounds},
        {question({{"s1", "", "a"}, {"s1", "", "b"}}), kBounds},
        {question({{"s0", "", "a"}}), kBounds},
        {question({{"s01", "", "a"}}), kBounds},
        {question({{"S1", "", "a"}}), kBounds},
        {question({{"s123456", "", "a"}}), kBounds},
        {question({{"s1a", "", "a"}}), kBounds},
        {question({{"s99999", "", "a"}}), ""},
        {question({{"s1", repeated("l", 120), "a"}}), ""},
        {question({{"s1", repeated("l", 121), "a"}}), kBounds},
        {question({{"s1", "", ""}}), kBounds},
        {question(sources(8, 1600)), ""},
        {question(sources(9, 1600)), kPages},
        {question({{"s1", "", repeated("\"", 1600)}}), kPages}, // escapes alone pass a page
        {question({{"s1", "", "a"}, {"s2", "", repeated("\"", 1600)}}), "Text argument is too long."},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(packProblem(cases[i].q), cases[i].problem) << "case " << i;
}

TEST(EvidenceContract, PacksPagesGreedilyAndReadsThemBack) {
    const auto one = question(sources(1)).values();
    // Question, snapshot and a single page.
    EXPECT_EQ(one.size(), 3u);
    EXPECT_EQ(*one.at("sources_0").stringValue(), R"([{"id":"s1","label":"Label","text":"tttttttttt"}])");

    // A second source that makes the page exactly 2,048 bytes joins it; one more byte
    // starts a new page.
    const std::size_t first = std::string(R"([{"id":"s1","label":"","text":""}])").size() + 1000;
    // The leading comma is counted here, and the brackets are already in the first size. That
    // gives 34 + 1000 = 1034 for the first source and 33 around the second, so 981 letters make
    // 1034 + 33 + 981 = 2048.
    const std::size_t overhead = std::string(R"(,{"id":"s2","label":"","text":""})").size();
    // Doubles as the expected number of sources_1 entries: with 0 the second source still fits,
    // with 1 the page would be 2,049 bytes. Both splits must read back to the same question.
    for (std::size_t extra : {0, 1}) {
        auto q = question(
            {{"s1", "", repeated("a", 1000)}, {"s2", "", repeated("b", 2048 - first - overhead + extra)}});
        const auto values = q.values();
        EXPECT_EQ(values.count("sources_1"), extra) << extra;
        EXPECT_EQ(PluginEvidenceQuestion::fromValues(values), q);
    }

    // Each source takes about 338 bytes, so six fit on a page and twenty need four pages. The
    // leading spaces must survive, although a question of white space alone is refused.
    const auto q = question(sources(20, 300), "  Leading spaces?");
    const auto values = q.values();
    EXPECT_EQ(*values.at("question").stringValue(), "  Leading spaces?");
    EXPECT_EQ(PluginEvidenceQuestion::fromValues(values), q);
}

TEST(EvidenceContract, ReadingPagesBack) {
    auto values = question(sources(20, 300)).values();
    // At least three pages are needed, so that removing sources_1 leaves a real gap and not just a
    // shorter list.
    ASSERT_TRUE(values.count("sources_2"));
    auto gap = values;
    gap.erase("sources_1");
    EXPECT_EQ(problemOf([&] { (void)PluginEvidenceQuestion::fromValues(gap); }),
              "Evidence pages must be contiguous.");
    auto empty = values;
    // The spaces show that the page is judged by its parsed content, not by comparing its text
    // with "[]".
    empty["sources_1"] = PluginValue::string(" [ ] ");
    EXPECT_EQ(problemOf([&] { (void)PluginEvidenceQuestion::fromValues(empty); }), "Empty evidence page.");
    auto extra = values;
    extra["more"] = PluginValue::string("x");
    EXPECT_EQ(problemOf([&] { (void)PluginEvidenceQuestion::fromValues(extra); }),
              "Unexpected action arguments.");
    auto broken = values;
    broken["sources_0"] = PluginValue::string("{}");
    EXPECT_THROW((void)PluginEvidenceQuestion::fromValues(broken), json::DecodeError);
    // A different split with white space and escaped solidi is accepted.
    PluginValues resplit{{"question", PluginValue::string("Why?")},
                         {"snapshot", PluginValue::string(kSnapshot)},
                         {"sources_0", PluginValue::string(R"([ {"id":"s1","label":"a\/b","text":"x"} ])")},
                         {"sources_1", PluginValue::string(R"([{"id":"s2","label":"","text":"y"}])")}};
    EXPECT_EQ(PluginEvidenceQuestion::fromValues(resplit).sources.at(0).label, "a/b");
}

// An "insufficient" answer must carry no statements, while an "answered" one needs some, each with
// text and known citations. s4 is unknown because the question has only three sources. The
// snapshot must match exactly: lower-case letters are refused although they are valid hex digits.
// In the last case each text is within 650 bytes, and only the sum is too large.
TEST(EvidenceContract, AnswerChecks) {
    const auto q = question(sources(3));
    struct Case {
        PluginEvidenceAnswer a;
        std::string problem;
    } cases[] = {
        {PluginEvidenceAnswer(kSnapshot, "insufficient", {}), ""},
        {PluginEvidenceAnswer(kSnapshot, "insufficient", {{"x", {"s1"}}}), kStale},
        {answered({}), kStale},
        {answered(std::vector<PluginEvidenceStatement>(6, {"x", {"s1"}})), kStale},
        {answered({{repeated("w", 650), {"s1"}}}), ""},
        {answered({{repeated("w", 651), {"s1"}}}), kStale},
        {answered({{" \n", {"s1"}}}), kStale},
        {answered({{"x", {}}}), kStale},
        {answered({{"x", {"s1", "s2", "s3", "s1"}}}), kStale},
        {answered({{"x", {"s4"}}}), kStale},
        {PluginEvidenceAnswer(repeated("a", 64), "answered", {{"x", {"s1"}}}), kStale},
        {PluginEvidenceAnswer(kSnapshot, "Answered", {{"x", {"s1"}}}), kStale},
        {answered(std::vector<PluginEvidenceStatement>(4, {repeated("w", 480), {"s1"}})), kStale}, // > 2,048
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(problemOf([&] { cases[i].a.validate(q); }), cases[i].problem) << "case " << i;
}

TEST(EvidenceContract, AnswerJsonLimitIsExact) {
    const auto q = question(sources(3));
    // Four statements of 400 bytes, then the last one grown until the answer's
    // canonical JSON is exactly 2,048 bytes, and one byte more.
    auto answer = answered(std::vector<PluginEvidenceStatement>(4, {repeated("w", 400), {"s1"}}));
    const std::size_t base = PluginEvidenceAnswerContract::json(answer).size();
    // Guards the subtraction below, which is unsigned and would wrap to a huge length if the
    // answer were already over the limit.
    ASSERT_LT(base, 2048u);
    // A plain "w" needs no escaping, so each one adds exactly one byte to the JSON.
    answer.statements.back().text += repeated("w", 2048 - base);
    ASSERT_EQ(PluginEvidenceAnswerContract::json(answer).size(), 2048u);
    EXPECT_EQ(problemOf([&] { answer.validate(q); }), "");
    answer.statements.back().text += "w";
    EXPECT_EQ(problemOf([&] { answer.validate(q); }), kStale);
}

// An action may have its own title and a shorter timeout, but 181 seconds is refused. The order of
// the input fields counts as well, and an entry without a registered action is not accepted.
TEST(EvidenceContract, CatalogTests) {
    const PluginActionAddress address("demo.answers", "answer_evidence");
    auto entry = [&](PluginRegisteredAction a) { return PluginCatalogEntry(address, std::move(a)); };
    auto a = PluginEvidenceAnswerContract::action();
    a.title = "Mine";
    a.timeoutSeconds = 60;
    EXPECT_TRUE(PluginEvidenceAnswerContract::accepts(entry(a)));
    a.timeoutSeconds = 181;
    EXPECT_FALSE(PluginEvidenceAnswerContract::accepts(entry(a)));
    a = PluginEvidenceAnswerContract::action();
    std::swap(a.input.fields[0], a.input.fields[1]);
    EXPECT_FALSE(PluginEvidenceAnswerContract::accepts(entry(a)));
    EXPECT_FALSE(PluginEvidenceAnswerContract::accepts(PluginCatalogEntry(address)));

    EXPECT_TRUE(PluginEvidenceChatContract::accepts(entry(PluginEvidenceChatContract::action())));
    EXPECT_FALSE(PluginEvidenceChatContract::accepts(entry(PluginEvidenceAnswerContract::action())));
    auto chat = PluginEvidenceChatContract::action();
    chat.input.fields.pop_back();
    // Keeps the id equal to the contract's, so the dropped input field is the reason for the
    // refusal.
    chat.id = PluginEvidenceChatContract::id;
    EXPECT_FALSE(PluginEvidenceChatContract::accepts(entry(chat)));
}

// At most four exchanges are allowed. A question needs at least one byte, though unlike an
// evidence question it may be a single space, and an answer may be empty. The limits are 1,024
// bytes for a question and 1,400 for an answer, and the JSON of the whole history has its own
// limit on top.
TEST(EvidenceChat, HistoryBoundsAndRoundTrip) {
    using History = std::vector<PluginEvidenceExchange>;
    struct Case {
        History h;
        std::string problem;
    } cases[] = {
        {{}, ""},
        {History(4, {"q", "a"}), ""},
        {History(5, {"q", "a"}), kContext},
        {{{"", "a"}}, kContext},
        {{{" ", ""}}, ""},
        {{{repeated("q", 1024), ""}}, ""},
        {{{repeated("q", 1025), ""}}, kContext},
        {{{"q", repeated("a", 1400)}}, ""},
        {{{"q", repeated("a", 1401)}}, kContext},
        {History(2, {"q", repeated("a", 1000)}), kContext}, // JSON over 2,048 bytes
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(problemOf([&] { PluginEvidenceChatContract::validate(cases[i].h); }), cases[i].problem)
            << "case " << i;

    const auto q = question(sources(2));
    // A first question still sends an empty list, because decoding treats an absent history as a
    // missing argument.
    EXPECT_EQ(*PluginEvidenceChatContract::values(q, {}).at("history").stringValue(), "[]");
    const History history{{"First?", "Yes."}, {"Then?", ""}};
    auto values = PluginEvidenceChatContract::values(q, history);
    EXPECT_EQ(values.size(), q.values().size() + 1);
    EXPECT_EQ(*values.at("history").stringValue(),
              R"([{"answer":"Yes.","question":"First?"},{"answer":"","question":"Then?"}])");
    // Returns the question and the history as a pair, so one call undoes the whole packing.
    const auto [decoded, decodedHistory] = PluginEvidenceChatContract::decode(values);
    EXPECT_EQ(decoded, q);
    EXPECT_EQ(decodedHistory, history);
    // A bad history is reported before a bad question.
    EXPECT_EQ(problemOf([&] { (void)PluginEvidenceChatContract::values(question({}), History(5)); }),
              kContext);

    values.erase("history");
    EXPECT_EQ(problemOf([&] { (void)PluginEvidenceChatContract::decode(values); }),
              "Missing argument: history");
    // With the key present again, the failure moves from the missing argument to the JSON parser,
    // which throws its own error type.
    values["history"] = PluginValue::string("not json");
    EXPECT_THROW((void)PluginEvidenceChatContract::decode(values), json::DecodeError);
}
