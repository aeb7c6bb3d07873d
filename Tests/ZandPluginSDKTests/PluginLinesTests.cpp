/*
 * Exercises the framing of plugin messages as lines of JSON. Bytes arrive in chunks through
 * append(), which returns the messages they complete and keeps an unfinished line in its buffer.
 * One limit holds for a single line and another for all bytes waiting, and the first failure ends
 * the stream for good. The encoding test covers the opposite direction, where one message becomes
 * one line with a final line feed. Fixture files add a longer session and the inputs kept from
 * fuzzing.
 */
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "zand/ModuleProblem.h"
#include "zand/PluginLines.h"
#include "ZandTestSupport.h"

using namespace zand;
using zand::testing::problemOf;

namespace {

// The parse result is dereferenced without a check, so this text has to stay a valid UUID.
const Uuid kSession = *Uuid::parse("6BA7B810-9DAD-11D1-80B4-00C04FD430C8");

// The sequence number is what the tests use to recognize a message and its place in the order.
PluginMessage message(std::uint64_t sequence, std::string type = "snapshot") {
    return PluginMessage(std::move(type), "com.example.notes", kSession, sequence);
}

// A message whose compact JSON is exactly `bytes` long (the type is the padding).
PluginMessage messageOfSize(std::size_t bytes) {
    // Measures the JSON with an empty type, then fills the difference with the letter t, which
    // needs no escape and so adds exactly one byte each time. The size asked for must not be below
    // the base size, because the unsigned subtraction would wrap round to a huge length.
    auto m = message(1, "");
    const auto base = json::write(m.toJson()).size();
    m.type = std::string(bytes - base, 't');
    return m;
}

// The line feed is left out and added by the caller, so the size given here counts the same bytes
// as the line limit does.
std::string lineOf(std::size_t bytes) {
    auto line = json::write(messageOfSize(bytes).toJson());
    EXPECT_EQ(line.size(), bytes);
    return line;
}

std::vector<std::uint64_t> sequences(const std::vector<PluginMessage>& list) {
    std::vector<std::uint64_t> out;
    for (const auto& m : list)
        out.push_back(m.sequence);
    return out;
}

const std::string kSize = "Invalid plugin message size.";

} // namespace

TEST(PluginLinesFraming, MessagesInArrivalOrder) {
    PluginLines lines;
    const auto two = message(1).encoded() + message(2).encoded();
    EXPECT_EQ(sequences(lines.append(two)), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_TRUE(lines.buffer().empty());

    const auto line = message(3).encoded();
    // Cuts the line into three pieces, the last of which also takes the remainder of the division.
    // The first two return no message and add up in the buffer, until the line feed in the third
    // completes the line.
    const auto third = line.size() / 3;
    EXPECT_TRUE(lines.append(line.substr(0, third)).empty());
    EXPECT_TRUE(lines.append(line.substr(third, third)).empty());
    EXPECT_EQ(lines.buffer(), line.substr(0, 2 * third));
    EXPECT_EQ(sequences(lines.append(line.substr(2 * third))), (std::vector<std::uint64_t>{3}));

    // A carriage return before the line feed is JSON white space.
    auto crlf = message(4).encoded();
    // The position size() - 1 is that of the line feed, so the carriage return lands directly
    // before it.
    crlf.insert(crlf.size() - 1, "\r");
    EXPECT_EQ(sequences(lines.append(crlf)), (std::vector<std::uint64_t>{4}));
    EXPECT_FALSE(lines.failed());
}

TEST(PluginLinesFraming, AnySplitOfAStreamGivesTheSameMessages) {
    std::string stream;
    std::vector<std::uint64_t> expected;
    for (std::uint64_t i = 0; i < 200; ++i) {
        auto m = message(i);
        // Varies the line lengths with the index: message 10 gets 10 % 7 = 3 features of 130
        // letters, and message 0 gets none.
        m.features = std::vector<std::string>(i % 7, std::string(i * 13 % 400, 'f'));
        stream += m.encoded();
        expected.push_back(i);
    }
    // The fixed seed gives the same splits on every run, so a failing round can be repeated.
    std::mt19937 random(42);
    for (int round = 0; round < 20; ++round) {
        PluginLines lines;
        std::vector<std::uint64_t> got;
        std::size_t at = 0;
        while (at < stream.size()) {
            // The first ten rounds take 1 to 16 bytes at a time and cut lines in many places; the
            // later ones take up to 9000, so one chunk may hold several lines. The minimum keeps
            // the last piece within the stream.
            const std::size_t n =
                std::min<std::size_t>(stream.size() - at, 1 + random() % (round < 10 ? 16 : 9000));
            for (auto& m : lines.append(std::string_view(stream).substr(at, n)))
                got.push_back(m.sequence);
            at += n;
        }
        EXPECT_EQ(got, expected) << round;
        EXPECT_TRUE(lines.buffer().empty());
    }
}

TEST(PluginLinesFraming, LineSizeLimits) {
    {
        PluginLines lines;
        // A lone line feed is an empty line, which is refused and not skipped.
        EXPECT_EQ(problemOf([&] { (void)lines.append("\n"); }), kSize);
        EXPECT_TRUE(lines.failed());
    }
    {
        PluginLines lines;
        // The line feed does not count towards the limit: 131,072 bytes before it pass here, and
        // one more fails in the next block.
        const auto messages = lines.append(lineOf(PluginLines::maximumBytes) + "\n");
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].type.size(),
                  PluginLines::maximumBytes - json::write(message(1, "").toJson()).size());
    }
    {
        PluginLines lines;
        EXPECT_EQ(problemOf([&] { (void)lines.append(lineOf(PluginLines::maximumBytes + 1) + "\n"); }),
                  kSize);
    }
    {
        // A full line may wait without its line feed; one byte more may not.
        PluginLines lines;
        const auto full = lineOf(PluginLines::maximumBytes);
        EXPECT_TRUE(lines.append(full).empty());
        EXPECT_EQ(lines.buffer().size(), PluginLines::maximumBytes);
        // The line feed alone completes the waiting line and frees the buffer, so a second full
        // line may wait after it.
        EXPECT_EQ(lines.append("\n").size(), 1u);
        EXPECT_TRUE(lines.append(full).empty());
        // This limit is checked after the chunk has joined the buffer, unlike the chunk limit,
        // which refuses a chunk before keeping any of it.
        EXPECT_EQ(problemOf([&] { (void)lines.append(" "); }),
                  "Unterminated plugin message exceeded its limit.");
        EXPECT_EQ(lines.buffer().size(), PluginLines::maximumBytes + 1); // the incomplete rest stays
    }
}

TEST(PluginLinesFraming, ChunkLimit) {
    // Two full lines fill an empty buffer's allowance exactly.
    const auto twoLines =
        lineOf(PluginLines::maximumBytes - 1) + "\n" + lineOf(PluginLines::maximumBytes - 1) + "\n";
    // Each line has 131,071 bytes and a line feed, so the two make 262,144. The assertion stops
    // the test if the two limits no longer stand in this relation.
    ASSERT_EQ(twoLines.size(), PluginLines::maximumBufferedBytes);
    PluginLines lines;
    EXPECT_EQ(lines.append(twoLines).size(), 2u);

    PluginLines over;
    // One byte too many refuses the whole chunk, even though it begins with two complete and valid
    // lines.
    EXPECT_EQ(problemOf([&] { (void)over.append(twoLines + "\n"); }), "Plugin output exceeded its limit.");
    EXPECT_TRUE(over.buffer().empty()); // nothing of the chunk was kept

    // With bytes waiting, the allowance shrinks by them.
    PluginLines waiting;
    EXPECT_TRUE(waiting.append("{").empty());
    // The chunk alone would just fit, but with the waiting brace it makes 262,145 bytes.
    EXPECT_EQ(problemOf([&] { (void)waiting.append(std::string(PluginLines::maximumBufferedBytes, ' ')); }),
              "Plugin output exceeded its limit.");
    EXPECT_EQ(waiting.buffer(), "{");
}

TEST(PluginLinesFraming, EnvelopeFaults) {
    // A version other than 1 gives a problem sentence, while a missing version or a line that is
    // no JSON object throws a DecodeError. Code that calls append() has to expect both.
    const auto v2 =
        R"({"apiVersion":2,"type":"t","pluginID":"p","session":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","sequence":1})";
    const auto noVersion =
        R"({"type":"t","pluginID":"p","session":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","sequence":1})";
    // Every fault needs its own PluginLines, because one that has failed would repeat its first
    // failure.
    PluginLines a;
    EXPECT_EQ(problemOf([&] { (void)a.append(std::string(v2) + "\n"); }), "Incompatible plugin interface.");
    PluginLines b;
    EXPECT_THROW((void)b.append(std::string(noVersion) + "\n"), json::DecodeError);
    PluginLines c;
    // The carriage return counts as content, so this line is not empty for the size rule and fails
    // only when it is decoded as JSON.
    EXPECT_THROW((void)c.append("\r\n"), json::DecodeError);
    PluginLines d;
    EXPECT_THROW((void)d.append("[1]\n"), json::DecodeError);
    PluginLines e;
    EXPECT_THROW((void)e.append("{\"apiVersion\":1,\xFF}\n"), json::DecodeError);
}

// What a refused line broke, in words for the plugin's author: its type where the line
// names one, the rule and the field.
TEST(PluginLinesFraming, ARefusalNamesItsTypeRuleAndField) {
    // The object is left open, so that each case can add its own keys and close it. The heartbeat
    // case names apiVersion a second time, and the later value 2 is the one reported.
    const std::string head =
        R"({"apiVersion":1,"pluginID":"p","session":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8",)";
    // The expected refusal lists type, rule and field in that order. The type is empty where the
    // line names none or could not be read as JSON.
    struct Case {
        std::string bytes;
        PluginLines::Refusal expected;
    };
    // Two cases depend on lengths. An unknown operation of 60 letters is quoted with its first 40
    // and an ellipsis, and 600 nested arrays go past the 512 levels allowed although their
    // brackets match.
    const std::vector<Case> cases = {
        {"\n", {"", "a line must not be empty", "line"}},
        {std::string(PluginLines::maximumBufferedBytes + 1, ' '),
         {"", "at most 262,144 bytes may wait unread", "output"}},
        {std::string(PluginLines::maximumBytes + 1, ' '),
         {"", "a line holds at most 131,072 bytes before its line feed", "line"}},
        {head + R"("type":"heartbeat","sequence":1,"apiVersion":2})" + "\n",
         {"heartbeat", "the interface version must be 1, not 2", "apiVersion"}},
        {head + R"("sequence":1})" + "\n", {"", "a required key is missing", "type"}},
        {head + R"("type":"caption","sequence":-1})" + "\n",
         {"caption", "a number does not fit its field: -1", "sequence"}},
        {head +
             R"("type":"snapshot","sequence":1,"snapshot":{"title":1,"status":"S","activity":"A","fields":[],"actions":[]}})" +
             "\n",
         {"snapshot", "expected a text, found a number", "snapshot.title"}},
        {head + R"("type":"bus","sequence":1,"bus":{"operation":")" + std::string(60, 'x') +
             R"(","requestID":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8"}})" + "\n",
         {"bus", "\u201C" + std::string(40, 'x') + "\u2026\u201D is not one of the expected values",
          "bus.operation"}},
        {"{\"apiVersion\":1,\n", {"", "a line must be one JSON document", "line"}},
        {"{\"type\":\"a\xFF\"}\n", {"", "a line must be valid UTF-8", "line"}},
        {std::string(600, '[') + std::string(600, ']') + "\n",
         {"", "JSON may nest at most 512 levels deep", "line"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 80));
        PluginLines lines;
        try {
            (void)lines.append(c.bytes);
            // Without this, a line that append() accepts would let its case pass unnoticed.
            ADD_FAILURE() << "accepted";
        } catch (const std::exception& e) {
            // The explanation is asked of the same object that threw, with the exception it threw
            // and before anything else is appended.
            const auto refusal = lines.refusal(e);
            EXPECT_EQ(refusal.type, c.expected.type);
            EXPECT_EQ(refusal.rule, c.expected.rule);
            EXPECT_EQ(refusal.field, c.expected.field);
        }
    }
}

TEST(PluginLinesFraming, AFailureEndsTheStream) {
    PluginLines lines;
    const auto good = message(1).encoded();
    // An empty object is well-formed JSON without the required keys, so this line passes the
    // framing and fails in decoding.
    const auto bad = std::string("{}\n");
    // The message decoded before the failing line in the same call is not returned...
    EXPECT_THROW((void)lines.append(good + bad + message(2).encoded()), json::DecodeError);
    // ...its line has left the buffer, the failing line and what follows stay...
    EXPECT_EQ(lines.buffer(), bad + message(2).encoded());
    EXPECT_TRUE(lines.failed());
    // ...and the stream cannot be read on: every later call fails the same way.
    EXPECT_THROW((void)lines.append(good), json::DecodeError);
    // The refused call has added nothing: the buffer is the same as after the first failure.
    EXPECT_EQ(lines.buffer(), bad + message(2).encoded());

    PluginLines limited;
    EXPECT_EQ(
        problemOf([&] { (void)limited.append(std::string(PluginLines::maximumBufferedBytes + 1, ' ')); }),
        "Plugin output exceeded its limit.");
    // A smaller chunk after a refused one would splice the stream: it is refused too.
    EXPECT_EQ(problemOf([&] { (void)limited.append(good); }), "Plugin output exceeded its limit.");
}

TEST(PluginLinesEncoding, LineLimitAndRoundTrip) {
    const auto exact = messageOfSize(PluginLines::maximumBytes).encoded();
    // The encoder leaves the line feed out of the limit just as append() does, so the longest
    // message that can be written can also be read.
    EXPECT_EQ(exact.size(), PluginLines::maximumBytes + 1);
    EXPECT_EQ(exact.back(), '\n');
    EXPECT_EQ(problemOf([&] { (void)messageOfSize(PluginLines::maximumBytes + 1).encoded(); }),
              "Plugin message exceeds its limit.");

    // Line feeds inside texts are escaped, so one message is always one line.
    auto m = message(18446744073709551615ull, "a\nb");
    m.action = "line\nbreak";
    const auto line = m.encoded();
    // The first line feed found is the last byte, so neither the type nor the action has put a raw
    // one into the line.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    PluginLines lines;
    const auto back = lines.append(line);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(json::write(back[0].toJson()), json::write(m.toJson()));
    // This is the largest unsigned 64-bit number. A detour through a double would round it, so
    // equality shows that it was kept as an integer.
    EXPECT_EQ(back[0].sequence, 18446744073709551615ull);
}

namespace {

std::string fixture(const std::filesystem::path& path) {
    // Binary mode keeps carriage returns as they are stored. A file that cannot be opened gives an
    // empty text and no error, so the caller has to notice the lack of content.
    std::ifstream in(std::filesystem::path(ZAND_TEST_FIXTURES) / path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(PluginLinesFixtures, ASessionOfEveryKind) {
    PluginLines lines;
    const auto messages = lines.append(fixture("envelopes/session.jsonl"));
    // Stops the test on a wrong count, because the checks below index as far as message 9.
    ASSERT_EQ(messages.size(), 12u);
    EXPECT_TRUE(messages[1].snapshot.has_value());
    EXPECT_EQ(problemOf([&] { messages[1].snapshot->validate(); }), "");
    EXPECT_EQ(messages[9].viewResourceCancel, kSession);
    EXPECT_EQ(messages[5].agendaDate, Date{-1.5});

    PluginLines crlf;
    EXPECT_EQ(crlf.append(fixture("envelopes/crlf.jsonl")).size(), 3u);
}

// Every input the fuzz target once broke something with, kept in fixtures/envelopes/fuzz.
// The first byte chose the chunk size; framing must end in messages or one error.
TEST(PluginLinesFixtures, FuzzFindings) {
    const auto folder = std::filesystem::path(ZAND_TEST_FIXTURES) / "envelopes" / "fuzz";
    if (!std::filesystem::exists(folder))
        GTEST_SKIP() << "no findings kept";
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const auto data = fixture(std::filesystem::path("envelopes") / "fuzz" / entry.path().filename());
        if (data.empty())
            continue;
        // Gives chunks of 1 to 64 bytes; a first byte of 200, for example, gives 1 + 200 % 64 = 9.
        // The cast keeps bytes above 127 from becoming negative where char is signed.
        const std::size_t chunk = 1 + static_cast<unsigned char>(data[0]) % 64;
        PluginLines lines;
        // Reading starts after the byte that chose the size and ends with the data or the first
        // failure.
        for (std::size_t at = 1; at < data.size() && !lines.failed(); at += chunk) {
            // Only the two kinds of error that framing may end in are caught; any other exception
            // fails the test.
            try {
                (void)lines.append(std::string_view(data).substr(at, chunk));
            } catch (const ModuleProblem&) {
            } catch (const json::DecodeError&) {
            }
        }
        // The buffer may pass the line limit only by the chunk that crossed it, since that failure
        // leaves the bytes in place.
        EXPECT_LE(lines.buffer().size(), PluginLines::maximumBytes + chunk) << entry.path();
    }
}
