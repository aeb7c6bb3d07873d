// The plugin's end of the loopback channel against a plain listening socket: its
// settings, the token line first, delivery, the end, and the limits of a send.

#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "Plugins/LoopbackPeer.h"
#include "zand/ModuleProblem.h"
#include "zand/PluginApplicationChannel.h"

namespace kyrozand::test {
namespace {

using namespace std::chrono_literals;
using zand::PluginApplicationChannel;

// Two ids of 36 characters run together make 72. The first half is in upper case and the second in
// lower, so both cases of hex digit are covered wherever the token is accepted.
const std::string kToken = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"
                           "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

TEST(PluginApplicationChannelSettings, PortsAndTokensFollowTheirRules) {
    // A plus sign and leading zeros pass as long as the value lies in 1 to 65535. The refused list
    // holds the values just outside that range, and text that is not a number from end to end.
    for (const char* accepted : {"+8080", "0080", "65535", "1"})
        EXPECT_TRUE(PluginApplicationChannel::parsePort(accepted)) << accepted;
    for (const char* refused : {"0", "-0", "-1", "65536", "80a", "", " 80", "80 "})
        EXPECT_FALSE(PluginApplicationChannel::parsePort(refused)) << refused;
    EXPECT_TRUE(PluginApplicationChannel::isToken(kToken));
    EXPECT_FALSE(PluginApplicationChannel::isToken(kToken.substr(1)));
    EXPECT_FALSE(PluginApplicationChannel::isToken(kToken + "A"));
    // One character is dropped and one added, so the length stays 72 and only the kind of
    // character can cause the refusal. In ASCII, "g" and ":" come right after "f" and "9".
    for (const char* bad : {"g", ":", " "})
        EXPECT_FALSE(PluginApplicationChannel::isToken(kToken.substr(1) + bad)) << bad;
    // Full-width digits count as one character each.
    EXPECT_TRUE(PluginApplicationChannel::isToken(kToken.substr(1) + "\xEF\xBC\x91"));

    EXPECT_FALSE(PluginApplicationChannel::make({{"KYROZAND_PLUGIN_TOKEN", kToken}}));
    EXPECT_FALSE(PluginApplicationChannel::make({{"KYROZAND_PLUGIN_PORT", "80"}}));
    EXPECT_TRUE(
        PluginApplicationChannel::make({{"KYROZAND_PLUGIN_PORT", "80"}, {"KYROZAND_PLUGIN_TOKEN", kToken}}));
}

class ApplicationChannel : public ::testing::Test {
protected:
    void SetUp() override {
        channel = PluginApplicationChannel::make(
            {{"KYROZAND_PLUGIN_PORT", std::to_string(listener.port())}, {"KYROZAND_PLUGIN_TOKEN", kToken}});
        ASSERT_TRUE(channel);
    }
    // The channel's thread reports into the members below: it ends before they go.
    void TearDown() override { channel.reset(); }
    void start() {
        // Runs on the channel's thread, hence the lock. A message without a value marks the end of
        // the channel and is recorded as "end", in order with the types.
        channel->start([this](std::optional<zand::PluginMessage> message) {
            std::lock_guard guard(lock);
            received.push_back(message ? message->type : std::string("end"));
            changed.notify_all();
        });
    }
    std::vector<std::string> waitFor(std::size_t count, std::chrono::milliseconds limit = 3s) {
        std::unique_lock guard(lock);
        // Running out of time is not an error here: the caller gets what has arrived so far, and
        // its own comparison fails.
        changed.wait_for(guard, limit, [&] { return received.size() >= count; });
        return received;
    }
    static std::string line(const std::string& type) {
        return zand::PluginMessage(type, "com.example.p", zand::Uuid::random(), 0).encoded();
    }

    LoopbackListener listener;
    // Declared before the lock, the condition and the list, so by default it would be destroyed
    // after them, with its thread still able to use them. TearDown's reset prevents that.
    std::unique_ptr<PluginApplicationChannel> channel;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> received;
};

TEST_F(ApplicationChannel, TheTokenLineGoesFirstEvenAfterAnEarlySend) {
    start();
    // Sent before the connection is ready: it waits behind the token line.
    channel->send(zand::PluginMessage("ready", "com.example.p", zand::Uuid::random(), 0));
    auto host = listener.accept(3s);
    ASSERT_TRUE(host);
    const std::string bytes = host->read(3s, "ready");
    // The 72 characters of the token and its newline.
    ASSERT_GE(bytes.size(), 73u);
    EXPECT_EQ(bytes.substr(0, 73), kToken + "\n");
    EXPECT_NE(bytes.find("\"type\":\"ready\""), std::string::npos);
}

TEST_F(ApplicationChannel, MessagesArriveInOrderAndTheEndIsToldOnce) {
    start();
    auto host = listener.accept(3s);
    ASSERT_TRUE(host);
    (void)host->read(3s);
    // Both messages go out in one write with nothing added between them, so the channel has to
    // split them by itself.
    host->write(line("hello") + line("visibility"));
    EXPECT_EQ(waitFor(2), (std::vector<std::string>{"hello", "visibility"}));
    host.reset();
    EXPECT_EQ(waitFor(3), (std::vector<std::string>{"hello", "visibility", "end"}));
    channel->stop();
    std::this_thread::sleep_for(50ms);
    // Three entries are already there, so this returns at once; a second "end" from stop() would
    // make the count four.
    EXPECT_EQ(waitFor(3).size(), 3u);
}

TEST_F(ApplicationChannel, AnOversizedLineEndsTheChannel) {
    start();
    auto host = listener.accept(3s);
    ASSERT_TRUE(host);
    (void)host->read(3s);
    // One character more than 128 * 1024 = 131,072, before the newline. The line must not be
    // delivered: "end" is the first and only entry expected.
    host->write(std::string(131'073, 'x') + "\n");
    EXPECT_EQ(waitFor(1), std::vector<std::string>{"end"});
    EXPECT_TRUE(host->closedWithin(2s));
}

TEST_F(ApplicationChannel, ATooLargeMessageFailsItsSendAndTheChannelGoesOn) {
    start();
    auto host = listener.accept(3s);
    ASSERT_TRUE(host);
    // The last argument alone fills 131,072 characters, and the type and ids come on top of it.
    zand::PluginMessage large("action", "com.example.p", zand::Uuid::random(), 0, std::string(131'072, 'a'));
    try {
        channel->send(large);
        FAIL() << "sent";
    } catch (const zand::ModuleProblem& e) {
        EXPECT_EQ(e.message(), "Plugin message exceeds its limit.");
    }
    // The refused send must leave nothing half written and the connection open, or this message
    // would not reach the host.
    channel->send(zand::PluginMessage("heartbeat", "com.example.p", zand::Uuid::random(), 1));
    EXPECT_NE(host->read(3s, "heartbeat").find("heartbeat"), std::string::npos);
}

TEST_F(ApplicationChannel, DestroyingTheChannelClosesTheConnectionSilently) {
    start();
    auto host = listener.accept(3s);
    ASSERT_TRUE(host);
    (void)host->read(3s);
    channel.reset();
    EXPECT_TRUE(host->closedWithin(2s));
    // Read without the lock, because the channel's thread ended with the reset. Unlike a close by
    // the host, destruction reports no "end".
    EXPECT_TRUE(received.empty());
}

} // namespace
} // namespace kyrozand::test
