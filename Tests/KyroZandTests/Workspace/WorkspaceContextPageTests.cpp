/*
 * Checks how a list of workspace rows becomes one page of JSON text that fits a byte budget. Small
 * builders make rows of a known written size, and the tests read the rows, next offset, total and
 * observation time back from the returned values. Row sizes are measured with the JSON encoder and
 * writer themselves, so the expected numbers include real quoting and escaping. Refusals go
 * through a helper that turns a thrown ModuleProblem into its text.
 */
#include <gtest/gtest.h>

#include "Workspace/WorkspaceContextPage.h"
#include "zand/ModuleProblem.h"

using namespace kyrozand;
using zand::PluginValue;
using zand::PluginValues;
using Row = WorkspaceContextPage::Row;

namespace {

// The extra 0.75 s shows that observed_at drops the fraction instead of rounding up to :28.
const zand::Date kNow = zand::Date::fromUnixSeconds(1781270547.75); // 2026-06-12T13:22:27Z

std::size_t written(const Row& row) {
    return zand::json::write(zand::json::encode(row)).size();
}

// A row whose JSON object is exactly `bytes` long, in values short enough to stay uncut.
Row rowOfBytes(std::size_t bytes) {
    Row row;
    // Each further entry costs 107 bytes: a comma, six for key, quotes and colon, and 100 letters.
    // For 300 bytes the row grows from 2 to 108 to 215 and stops there, as another full entry
    // would reach 322.
    for (char key = 'a'; written(row) + 7 + 100 < bytes; ++key)
        row[std::string(1, key)] = std::string(100, 'x');
    // The entry under "z" takes what is left; in an empty row it needs no comma, hence 6 instead
    // of 7. For 300 bytes that is 300 - 215 - 7 = 78 letters.
    const std::size_t rest = bytes - written(row) - (row.empty() ? 6 : 7);
    row["z"] = std::string(rest, 'x');
    EXPECT_EQ(written(row), bytes);
    return row;
}

// `count` slashes in values of at most 100.
Row slashes(std::size_t count) {
    Row row;
    for (char key = 'a'; count > 0; ++key) {
        const std::size_t n = std::min<std::size_t>(count, 100);
        row[std::string(1, key)] = std::string(n, '/');
        count -= n;
    }
    return row;
}

std::string problem(const std::vector<Row>& rows, const PluginValues& values) {
    // An empty result means the page was made. Other exception types are not caught here and fail
    // the test.
    try {
        (void)WorkspaceContextPage::make(rows, values, kNow);
    } catch (const zand::ModuleProblem& p) {
        return p.message();
    }
    return "";
}

std::string items(const PluginValues& page) {
    return *page.at("items").stringValue();
}
double number(const PluginValues& page, const char* key) {
    return *page.at(key).numberValue();
}

} // namespace

TEST(WorkspaceContextPageTest, PagesStopAtTheByteLimitMeasuredOnTheWriter) {
    const std::vector<Row> rows(20, rowOfBytes(300));
    auto page = WorkspaceContextPage::make(rows, {}, kNow);
    EXPECT_EQ(items(page).size(), 1506u); // five rows; six would need 1,807 bytes
    EXPECT_EQ(number(page, "next"), 5);
    EXPECT_EQ(number(page, "total"), 20);
    EXPECT_EQ(*page.at("observed_at").stringValue(), "2026-06-12T13:22:27Z");

    // Rows 15 to 19 are the last five, so the page ends exactly at the total and next is -1, the
    // mark for no further rows.
    page = WorkspaceContextPage::make(rows, {{"offset", PluginValue::number(15)}}, kNow);
    EXPECT_EQ(items(page).size(), 1506u);
    EXPECT_EQ(number(page, "next"), -1);

    // Slashes are written as \/, two bytes each, and the limit counts them so: beside a
    // 900-byte row, 400 slashes fit (a page of 1,734 bytes) and 450 do not (1,839), which
    // would fit if a slash took one byte.
    for (const auto& [count, next] : std::vector<std::pair<std::size_t, double>>{{400, -1}, {450, 1}}) {
        SCOPED_TRACE(count);
        // The 450 slashes become four values of 100 and one of 50, a row of 936 bytes; with the
        // 900-byte row, a comma and two brackets that makes 1,839.
        page = WorkspaceContextPage::make({rowOfBytes(900), slashes(count)}, {}, kNow);
        EXPECT_EQ(number(page, "next"), next);
    }
}

TEST(WorkspaceContextPageTest, AtMostEightRowsAndValuesCutTo120Characters) {
    // Eight of these nine-byte rows take only 81 bytes, so the row count ends this page and not
    // the byte limit.
    auto page = WorkspaceContextPage::make(std::vector<Row>(10, Row{{"n", "1"}}), {}, kNow);
    EXPECT_EQ(zand::json::parse(items(page)).size(), 8u);
    EXPECT_EQ(number(page, "next"), 8);

    // 125 flags of eight bytes each (one character per flag) and 130 letters: cut to
    // 120 characters, one such row fits and two do not.
    std::string flags;
    for (int i = 0; i < 125; ++i)
        flags += "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";
    const std::vector<Row> rows(3, Row{{"name", std::string(130, 'x')}, {"flags", flags}});
    page = WorkspaceContextPage::make(rows, {}, kNow);
    const auto decoded = zand::json::parse(items(page));
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(decoded[0]["name"].get<std::string>(), std::string(120, 'x'));
    // 120 flags of eight bytes each. A cut that counted code points, two to a flag, would leave
    // 480.
    EXPECT_EQ(decoded[0]["flags"].get<std::string>().size(), 960u);
    EXPECT_EQ(number(page, "next"), 1);
}

TEST(WorkspaceContextPageTest, OffsetsAndRowsThatCannotMakeAPage) {
    const std::vector<Row> rows(3, Row{{"n", "1"}});
    struct Case {
        const char* name;
        PluginValues values;
        std::string problem;
    };
    const std::vector<Case> cases{
        {"fraction", {{"offset", PluginValue::number(2.5)}}, "Use a whole-number page offset."},
        {"text", {{"offset", PluginValue::string("1")}}, "Use a whole-number page offset."},
        {"yes/no", {{"offset", PluginValue::boolean(true)}}, "Use a whole-number page offset."},
        {"negative", {{"offset", PluginValue::number(-1)}}, "Use a whole-number page offset."},
        {"above the range", {{"offset", PluginValue::number(10001)}}, "Use a whole-number page offset."},
        {"zero", {{"offset", PluginValue::number(0)}}, ""},
        {"the last allowed", {{"offset", PluginValue::number(10000)}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(problem(rows, c.values), c.problem);
    }

    // An offset equal to the total gives an empty page, not a refusal.
    auto page = WorkspaceContextPage::make(rows, {{"offset", PluginValue::number(3)}}, kNow);
    EXPECT_EQ(items(page), "[]");
    EXPECT_EQ(number(page, "next"), -1);
    EXPECT_EQ(number(page, "total"), 3);
    page = WorkspaceContextPage::make({}, {}, kNow);
    EXPECT_EQ(items(page), "[]");
    EXPECT_EQ(number(page, "total"), 0);

    // Sixteen values of 120 four-byte characters stay over 1,800 bytes after cutting.
    Row huge;
    for (int i = 0; i < 16; ++i) {
        std::string v;
        for (int j = 0; j < 130; ++j)
            v += "\xF0\x9F\x98\x80";
        huge["k" + std::to_string(i)] = v;
    }
    // A row that cannot fit even alone is refused when the page would start with it, although the
    // small row after it would fit.
    EXPECT_EQ(problem({huge, Row{{"n", "1"}}}, {}), "This workspace item is too large to return.");
    // Behind a row that fits, the same large row only ends the page, and next points at it.
    page = WorkspaceContextPage::make({Row{{"n", "1"}}, huge, Row{{"n", "2"}}}, {}, kNow);
    EXPECT_EQ(items(page), "[{\"n\":\"1\"}]");
    EXPECT_EQ(number(page, "next"), 1);
}
