#include <gtest/gtest.h>

#include "zand/PluginBusMessage.h"

using namespace zand;
using Operation = PluginBusMessage::Operation;

namespace {
const Uuid kId = *Uuid::parse("6F1C9A1E-0B7C-4D3A-9E55-2B1A3C4D5E6F");
}

TEST(PluginBusMessage, AbsentFieldsAreLeftOut) {
    PluginBusMessage discover(Operation::discover, kId);
    EXPECT_EQ(json::write(discover.toJson()),
              R"({"operation":"discover","requestID":"6F1C9A1E-0B7C-4D3A-9E55-2B1A3C4D5E6F"})");
    PluginBusMessage reg(Operation::register_, kId, std::nullopt, PluginRegistration());
    EXPECT_EQ(json::write(reg.toJson()),
              R"({"operation":"register","registration":{"actions":[],"channels":[]},)"
              R"("requestID":"6F1C9A1E-0B7C-4D3A-9E55-2B1A3C4D5E6F"})");
}

TEST(PluginBusMessage, EveryFieldSurvivesCoding) {
    PluginBusMessage m(
        Operation::publish, kId, PluginActionAddress("tools.player", "level"), PluginRegistration(),
        std::vector<PluginCatalogEntry>{PluginCatalogEntry(PluginActionAddress("a.b", "c"))},
        PluginValues{{"level", PluginValue::number(0.25)}, {"name", PluginValue::string("x/y")}},
        PluginRunUpdate(PluginRunPhase::failed, std::nullopt, "No.", {}), 2.5, "Refused.", false);
    const auto decoded = PluginBusMessage::fromJson(json::parse(json::write(m.toJson())));
    EXPECT_EQ(decoded, m);
    auto other = decoded;
    other.complete = true;
    EXPECT_NE(other, m);

    for (int i = 0; i < 12; ++i) {
        const auto op = static_cast<Operation>(i);
        EXPECT_EQ(PluginBusMessage::operationFromRawValue(rawValue(op)), op);
        EXPECT_EQ(PluginBusMessage::fromJson(PluginBusMessage(op, kId).toJson()).operation, op);
    }
}

TEST(PluginBusMessage, DecodingIsStrictAboutItsOwnFields) {
    const auto lower = PluginBusMessage::fromJson(json::parse(
        R"({"operation":"invoke","requestID":"6f1c9a1e-0b7c-4d3a-9e55-2b1a3c4d5e6f","values":null,"note":"x"})"));
    EXPECT_EQ(lower, PluginBusMessage(Operation::invoke, kId));
    EXPECT_EQ(PluginBusMessage::operationFromRawValue("Invoke"), std::nullopt);

    for (
        const char* bad : {
            R"({"operation":"Invoke","requestID":"6F1C9A1E-0B7C-4D3A-9E55-2B1A3C4D5E6F"})",
            R"({"operation":"invoke"})",
            R"({"requestID":"6F1C9A1E-0B7C-4D3A-9E55-2B1A3C4D5E6F"})",
            R"({"operation":"invoke","requestID":"not-a-uuid"})",
            R"({"operation":"invoke","requestID":"6F1C9A1E-0B7C-4D3A-9E55-2B1A3C4D5E6F","complete":1})",
            R"({"operation":"invoke","requestID":"6F1C9A1E-0B7C-4D3A-9E55-2B1A3C4D5E6F","values":{"a":[1]}})",
            R"({"operation":"invoke","requestID":"6F1C9A1E-0B7C-4D3A-9E55-2B1A3C4D5E6F","address":{"plugin":"a.b"}})",
            R"(["invoke"])",
        })
        EXPECT_THROW((void)PluginBusMessage::fromJson(json::parse(bad)), json::DecodeError) << bad;
}
