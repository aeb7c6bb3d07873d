#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "zand/Json.h"

using namespace zand;

TEST(JsonWriter, MatchesThePlatformEncoderByteForByte) {
    json::Value v = json::object();
    v["path"] = "a/b";
    v["text"] = "ünï \"q\" \\ \n\t\x01";
    v["whole"] = 3.0;
    v["half"] = 0.5;
    v["int"] = -7;
    v["big"] = std::numeric_limits<std::uint64_t>::max();
    v["list"] = json::Value::array({true, false, nullptr});
    v["empty"] = json::object();
    EXPECT_EQ(json::write(v),
              R"({"big":18446744073709551615,"empty":{},"half":0.5,"int":-7,"list":[true,false,null],)"
              R"("path":"a\/b","text":"ünï \"q\" \\ \n\t\u0001","whole":3})");
}

TEST(JsonWriter, PrettyFormSortsKeysAndIndents) {
    json::Value v = json::object();
    v["b"] = json::Value::array({1, 2});
    v["a"] = "x";
    EXPECT_EQ(json::writePretty(v), "{\n  \"a\" : \"x\",\n  \"b\" : [\n    1,\n    2\n  ]\n}");
}

TEST(JsonWriter, RefusesNonFiniteNumbers) {
    json::Value v = json::Value::array({std::numeric_limits<double>::infinity()});
    EXPECT_THROW((void)json::write(v), json::EncodeError);
    EXPECT_THROW((void)json::encode(std::nan("")), json::EncodeError);
}

TEST(JsonReader, RefusesMalformedDocumentsAndDeepNesting) {
    for (const char* bad : {"", "{", "{\"a\":1,}", "[1] 2", "\"\xff\"", "nul"})
        EXPECT_THROW((void)json::parse(bad), json::DecodeError) << bad;
    EXPECT_THROW((void)json::parse(std::string(100000, '[')), json::DecodeError);
    EXPECT_NO_THROW((void)json::parse(std::string(500, '[') + std::string(500, ']')));
    // Brackets inside texts do not count as nesting.
    EXPECT_NO_THROW((void)json::parse("\"" + std::string(1000, '[') + "\""));
}

TEST(JsonReader, IntegersAreStrict) {
    struct Case {
        const char* json;
        bool okSigned;
        bool okUnsigned;
    } cases[] = {
        {"1", true, true},   {"1.0", true, true},   {"1.5", false, false},  {"-1", true, false},
        {"true", false, false}, {"\"1\"", false, false}, {"1e3", true, true}, {"null", false, false},
    };
    for (const auto& c : cases) {
        auto v = json::parse(c.json);
        EXPECT_EQ(c.okSigned, [&] { try { (void)json::decode<int>(v); return true; } catch (const json::DecodeError&) { return false; } }()) << c.json;
        EXPECT_EQ(c.okUnsigned, [&] { try { (void)json::decode<unsigned>(v); return true; } catch (const json::DecodeError&) { return false; } }()) << c.json;
    }
    EXPECT_EQ(json::decode<std::uint64_t>(json::parse("18446744073709551615")),
              std::numeric_limits<std::uint64_t>::max());
    EXPECT_THROW((void)json::decode<std::int64_t>(json::parse("18446744073709551615")), json::DecodeError);
    EXPECT_THROW((void)json::decode<int>(json::parse("4294967296")), json::DecodeError);
}

TEST(JsonReader, NumbersBooleansAndTextsDoNotStandInForEachOther) {
    EXPECT_THROW((void)json::decode<double>(json::parse("true")), json::DecodeError);
    EXPECT_THROW((void)json::decode<bool>(json::parse("1")), json::DecodeError);
    EXPECT_THROW((void)json::decode<std::string>(json::parse("1")), json::DecodeError);
    EXPECT_THROW((void)json::decode<double>(json::parse("1e999")), json::DecodeError);
    EXPECT_DOUBLE_EQ(json::decode<double>(json::parse("2")), 2.0);
}

TEST(JsonReader, ObjectFieldsRequiredOptionalAndUnknown) {
    auto v = json::parse(R"({"a":"x","n":null,"extra":[1],"nested":{"k":1}})");
    json::ObjectReader r(v);
    EXPECT_EQ(r.required<std::string>("a"), "x");
    EXPECT_FALSE(r.optional<std::string>("n").has_value());
    EXPECT_FALSE(r.optional<std::string>("missing").has_value());
    EXPECT_EQ(r.optional<int>("missing", 4), 4);
    try {
        (void)r.required<std::string>("missing");
        FAIL();
    } catch (const json::DecodeError& e) {
        EXPECT_NE(std::string(e.what()).find("“missing”"), std::string::npos);
    }
    try {
        (void)r.required<std::map<std::string, std::string>>("nested");
        FAIL();
    } catch (const json::DecodeError& e) {
        EXPECT_NE(std::string(e.what()).find("(at nested.k)"), std::string::npos) << e.what();
    }
    EXPECT_THROW(json::ObjectReader(json::parse("[]")), json::DecodeError);
}

TEST(JsonReader, SetsCollapseRepeats) {
    auto s = json::decode<std::set<std::string>>(json::parse(R"(["a","b","a"])"));
    EXPECT_EQ(s.size(), 2u);
}

TEST(JsonValues, DatesUuidsAndBytes) {
    EXPECT_EQ(json::write(json::encode(Date{0.5})), "0.5");
    EXPECT_EQ(Date::fromUnixSeconds(978307200).secondsSinceReference, 0);
    EXPECT_EQ(Date{0}.iso8601(), "2001-01-01T00:00:00Z");
    EXPECT_EQ(Date::fromIso8601("2001-01-01T00:01:00Z")->secondsSinceReference, 60);
    EXPECT_FALSE(Date::fromIso8601("2001-01-01 00:01:00").has_value());

    auto u = json::decode<Uuid>(json::parse(R"("3f2504e0-4f89-11d3-9a0c-0305e82c3301")"));
    EXPECT_EQ(u.text(), "3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    EXPECT_THROW((void)json::decode<Uuid>(json::parse(R"("3f2504e0-4f89-11d3-9a0c-0305e82c330")")),
                 json::DecodeError);
    const auto r = Uuid::random();
    EXPECT_EQ(r.text()[14], '4');
    EXPECT_NE(r, Uuid::random());

    for (const std::string& raw : std::vector<std::string>{"", "f", "fo", "foo", "foob", std::string("\0\xff\x10", 3)}) {
        auto enc = base64Encode(raw);
        EXPECT_EQ(base64Decode(enc), raw);
    }
    EXPECT_EQ(base64Encode("foob"), "Zm9vYg==");
    for (const char* bad : {"Zm9", "Zm=v", "Z===", "Zm9v!A==", "=AAA"})
        EXPECT_FALSE(base64Decode(bad).has_value()) << bad;
}
