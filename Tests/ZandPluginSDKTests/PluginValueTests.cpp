/*
 * Covers the three kinds of plugin value, the parameters that describe them, and the schema that
 * checks a set of values against those parameters. Values and parameters are taken through JSON
 * and back, then schemas are checked on their own, and last values are checked against a schema.
 * Where several things are wrong at once, the expected sentence also fixes which one is reported
 * first.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "zand/ModuleProblem.h"
#include "zand/PluginValue.h"
#include "ZandTestSupport.h"

using namespace zand;
using zand::testing::problemOf;
using Kind = PluginParameter::Kind;

TEST(PluginValueJson, DecodingOrderKeepsTheCase) {
    // The JSON type alone picks the kind: 1 stays a number and does not become a boolean, and the
    // quoted "true" stays a string.
    EXPECT_TRUE(PluginValue::fromJson(json::parse("true")).isBoolean());
    EXPECT_TRUE(PluginValue::fromJson(json::parse("1")).isNumber());
    EXPECT_TRUE(PluginValue::fromJson(json::parse("\"true\"")).isString());
    for (const char* bad : {"null", "[]", "{}"})
        EXPECT_THROW(PluginValue::fromJson(json::parse(bad)), json::DecodeError) << bad;
    for (const char* doc : {"true", "1.5", "\"1\"", "false", "-3"})
        EXPECT_EQ(json::write(PluginValue::fromJson(json::parse(doc)).toJson()), doc);
    // JSON writes a whole number without a fraction, whereas display() below shows the same value
    // as "1.0".
    EXPECT_EQ(json::write(PluginValue::number(1).toJson()), "1");
}

TEST(PluginValueEquality, CaseAndPayload) {
    EXPECT_EQ(PluginValue::number(0.0), PluginValue::number(-0.0));
    // Numbers compare as floating point does, so NaN differs from itself and the two zeros are
    // equal. A value holding NaN therefore cannot be found again by comparing.
    EXPECT_NE(PluginValue::number(NAN), PluginValue::number(NAN));
    EXPECT_NE(PluginValue::string("1"), PluginValue::number(1));
    EXPECT_EQ(PluginValue::boolean(true).display(), "Yes");
    EXPECT_EQ(PluginValue::string("Yes").display(), "Yes");
    // Both display as "Yes", but the kind takes part in equality, so display text is no substitute
    // for comparing values.
    EXPECT_NE(PluginValue::boolean(true), PluginValue::string("Yes"));
}

TEST(PluginValueDisplay, NumbersReadBack) {
    EXPECT_EQ(PluginValue::number(1).display(), "1.0");
    EXPECT_EQ(PluginValue::number(0.1).display(), "0.1");
    EXPECT_EQ(PluginValue::number(-2.5).display(), "-2.5");
    EXPECT_EQ(PluginValue::boolean(false).display(), "No");
    // The displayed text must keep enough digits to read back as exactly the same double. With
    // 0.30000000000000004, rounding to fewer digits would give 0.3, a different number.
    for (double d : {1e300, 1e-300, 123456.789, 0.30000000000000004})
        EXPECT_EQ(std::stod(PluginValue::number(d).display()), d);
}

TEST(PluginParameterJson, RequiredKeysAndBounds) {
    auto p = PluginParameter::fromJson(json::parse(R"({"name":"n","kind":"number","required":true,"minimum":1})"));
    // The fourth argument is the minimum and the fifth the maximum. The maximum is unset here, so
    // it is also missing from the JSON written below.
    EXPECT_EQ(p, PluginParameter("n", Kind::number, true, 1.0));
    EXPECT_EQ(json::write(p.toJson()), R"({"kind":"number","minimum":1,"name":"n","required":true})");
    EXPECT_THROW(PluginParameter::fromJson(json::parse(R"({"name":"n","kind":"number"})")), json::DecodeError);
    EXPECT_THROW(PluginParameter::fromJson(json::parse(R"({"name":"n","kind":"date","required":true})")),
                 json::DecodeError);
    // The fields key is required even for a schema without fields, and such a schema writes it as
    // an empty list.
    EXPECT_THROW(PluginValueSchema::fromJson(json::parse("{}")), json::DecodeError);
    EXPECT_EQ(json::write(PluginValueSchema().toJson()), R"({"fields":[]})");
}

TEST(PluginValueSchemaValidation, SchemaRules) {
    std::vector<PluginParameter> sixteen;
    for (int i = 0; i < 16; ++i)
        sixteen.emplace_back("p" + std::to_string(i), Kind::string, false);
    EXPECT_EQ(problemOf([&] { PluginValueSchema(sixteen).validate(); }), "");
    auto seventeen = sixteen;
    // Sixteen fields are allowed; this one makes seventeen. The name is new, so the refusal comes
    // from the count and not from a duplicate.
    seventeen.emplace_back("p16", Kind::string, false);
    EXPECT_EQ(problemOf([&] { PluginValueSchema(seventeen).validate(); }), "Invalid value schema.");

    // Names are case-sensitive, so "a" and "A" can stand together, while two fields called "a"
    // clash even with different kinds. Equal bounds such as 5 and 5 are valid and leave one
    // permitted value. Bounds belong to numbers: a single bound on a string or boolean is an
    // error.
    struct Case {
        std::vector<PluginParameter> fields;
        std::string sentence;
    } cases[] = {
        {{{"a", Kind::string, false}, {"A", Kind::string, false}}, ""},
        {{{"a", Kind::string, false}, {"a", Kind::number, false}}, "Invalid value schema."},
        {{{std::string(64, 'a'), Kind::string, false}}, ""},
        {{{std::string(65, 'a'), Kind::string, false}}, "Invalid parameter constraint."},
        {{{"1a", Kind::string, false}}, "Invalid parameter constraint."},
        {{{"a-b", Kind::string, false}}, "Invalid parameter constraint."},
        {{{"n", Kind::number, false, 5.0, 5.0}}, ""},
        {{{"n", Kind::number, false, 6.0, 5.0}}, "Invalid parameter constraint."},
        {{{"n", Kind::number, false, INFINITY}}, "Invalid parameter constraint."},
        {{{"s", Kind::string, false, std::nullopt, 3.0}}, "Invalid parameter constraint."},
        {{{"b", Kind::boolean, false, 0.0}}, "Invalid parameter constraint."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(problemOf([&] { PluginValueSchema(c.fields).validate(); }), c.sentence) << c.fields[0].name;
}

TEST(PluginValueSchemaValidation, ValuesInSchemaOrder) {
    PluginValueSchema schema({{"first", Kind::string, true},
                              {"second", Kind::number, false, 0.0, 10.0},
                              {"third", Kind::boolean, true}});
    // Fields are checked in schema order and the first fault wins. With just a numeric "third",
    // the missing "first" is reported, not the wrong type. With a numeric "first", its type is
    // reported before the missing "third". An unknown name comes ahead of both: "other" is
    // reported although "third" is missing too.
    struct Case {
        PluginValues values;
        std::string sentence;
    } cases[] = {
        {{{"first", PluginValue::string("x")}, {"third", PluginValue::boolean(true)}}, ""},
        {{{"third", PluginValue::number(1)}}, "Missing argument: first"},
        {{{"first", PluginValue::number(1)}}, "Argument type does not match its schema."},
        {{{"first", PluginValue::string("x")}, {"second", PluginValue::string("1")}},
         "Argument type does not match its schema."},
        {{{"first", PluginValue::string("x")}}, "Missing argument: third"},
        {{{"first", PluginValue::string(std::string(2048, 'x'))}, {"third", PluginValue::boolean(false)}}, ""},
        {{{"first", PluginValue::string(std::string(2049, 'x'))}}, "Text argument is too long."},
        {{{"first", PluginValue::string("x")}, {"second", PluginValue::number(10)}, {"third", PluginValue::boolean(true)}}, ""},
        {{{"first", PluginValue::string("x")}, {"second", PluginValue::number(10.000001)}},
         "Number is outside its limits."},
        {{{"first", PluginValue::string("x")}, {"second", PluginValue::number(NAN)}},
         "Number is outside its limits."},
        {{{"first", PluginValue::string("x")}, {"other", PluginValue::string("y")}}, "Unexpected action arguments."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(problemOf([&] { schema.validate(c.values); }), c.sentence);

    // The text limit counts bytes: 683 × 3 = 2049, one over 2048, although there are just 683
    // characters.
    std::string threeByte;
    for (int i = 0; i < 683; ++i)
        threeByte += "\xE2\x82\xAC";
    EXPECT_EQ(problemOf([&] { schema.validate({{"first", PluginValue::string(threeByte)}}); }),
              "Text argument is too long.");

    EXPECT_EQ(problemOf([&] { PluginValueSchema().validate({}); }), "");
    EXPECT_EQ(problemOf([&] { PluginValueSchema().validate({{"a", PluginValue::boolean(true)}}); }),
              "Unexpected action arguments.");
    // The schema itself is checked along with the values, so a minimum on a string is reported
    // even when no values are given.
    PluginValueSchema broken({{"s", Kind::string, false, 1.0}});
    EXPECT_EQ(problemOf([&] { broken.validate({}); }), "Invalid parameter constraint.");
}
