/*
 * Exercises plugin credentials against a real session keyring, and checks the outcome a second
 * time with the secret-tool program, so a value that only the class itself could find would not
 * pass. The fixture skips the tests where no keyring session was set up. Items are told apart by
 * service, which contains the plugin name, and by account.
 */
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ZandTestSupport.h"
#include "zand/kit/PluginCredentials.h"

using namespace zand;
using zand::testing::problemOf;
using zand::testing::repeated;

namespace {

// The same message is expected for an account whose item was removed and for one that never had an
// item.
const char* const kUnavailable = "Plugin credential unavailable. Open Plugin Settings to reconnect.";

// What `secret-tool` finds: the keyring as any other program of the user sees it.
std::string secretTool(const std::string& arguments) {
    // Stays empty when nothing is found, and also when the tool cannot be run, so an empty result
    // alone proves little.
    std::string output;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(
        ::popen(("secret-tool " + arguments + " 2>/dev/null").c_str(), "r"), ::pclose);
    std::array<char, 4096> buffer{};
    while (pipe && std::fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr)
        output += buffer.data();
    return output;
}

class PluginCredentialsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("KYROZAND_KEYRING_SESSION") == nullptr)
            GTEST_SKIP() << "needs the keyring session (ctest -R kit.keyring)";
    }
};

} // namespace

TEST_F(PluginCredentialsTest, SaveReadRemoveThroughTheSessionKeyring) {
    const PluginCredentials credentials("demo.notes");
    EXPECT_EQ(credentials.service(), "KyroZand.plugin.demo.notes");
    credentials.save("first", "alice");
    credentials.save("second", "alice");
    EXPECT_EQ(credentials.read("alice"), "second");
    EXPECT_EQ(secretTool("lookup service KyroZand.plugin.demo.notes account alice"), "second");
    // Saving twice kept one item.
    const auto listing = secretTool("search --all service KyroZand.plugin.demo.notes account alice");
    // Equal first and last positions mean at most one match. They are also equal when there is
    // none, which the next check rules out.
    EXPECT_EQ(listing.find("secret = second"), listing.rfind("secret = second"));
    EXPECT_NE(listing.find("secret = second"), std::string::npos);

    // Another plugin with the same account is another item.
    PluginCredentials("demo.mail").save("other", "alice");
    EXPECT_EQ(credentials.read("alice"), "second");

    credentials.remove("alice");
    EXPECT_EQ(problemOf([&] { (void)credentials.read("alice"); }), kUnavailable);
    EXPECT_EQ(secretTool("lookup service KyroZand.plugin.demo.notes account alice"), "");
    EXPECT_EQ(PluginCredentials("demo.mail").read("alice"), "other");
    // Nothing there is no error.
    EXPECT_EQ(problemOf([&] { credentials.remove("nobody"); }), "");
    EXPECT_EQ(problemOf([&] { (void)credentials.read("nobody"); }), kUnavailable);
}

// The limit is 8,192 bytes, not characters: 2,731 euro signs of 3 bytes each make 8,193 and are
// refused.
TEST_F(PluginCredentialsTest, ValueLimitCountsBytes) {
    const PluginCredentials credentials("demo.limits");
    struct Case {
        std::string value;
        bool saved;
    } cases[] = {
        {repeated("k", 8192), true},
        {repeated("k", 8193), false},
        {repeated("\xE2\x82\xAC", 2731), false}, // 8,193 bytes of euro signs
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(problemOf([&] { credentials.save(c.value, "limit"); }),
                  c.saved ? "" : "Credential exceeds its limit.")
            << c.value.size();
    }
    // The refused saves, the empty one included, left the first stored value in place.
    EXPECT_EQ(credentials.read("limit"), repeated("k", 8192));
    credentials.remove("limit");
}
