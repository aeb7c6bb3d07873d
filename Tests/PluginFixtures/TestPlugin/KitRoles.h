#pragma once

// What the test plugin does with the plugin-side kit, as the scenario's "kit" object
// asks (all keys optional):
//   "storedFile"     {"name": n, "text": t}: writes t to n in the plugin's storage folder
//   "credential"     {"account": a, "value": v}: saves v for a in the session keyring
//   "window"         {"title": t}: "configure" from the host shows the settings window
//                    (needs a display: application mode)
//   "speechProvider" true: offers "speak_text" and answers each segment as spoken
//   "speechClient"   {"letters": n}: reads n letters aloud through the first speech
//                    provider a catalog lists
// Each outcome is logged as a line starting with "kit ". Everything runs on the
// plugin's main thread; the window role makes a QApplication there, whose events
// `pump` delivers between the host's messages.

#include <QApplication>

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "zand/PluginCatalogAccumulator.h"
#include "zand/kit/PluginSpeechClient.h"
#include "zand/widgets/PluginWindows.h"

class KitRoles {
public:
    using Log = std::function<void(const std::string&)>;
    // Sends one message body ("type" and its payload); the caller fills the header.
    using Send = std::function<void(const nlohmann::json&)>;

    KitRoles(nlohmann::json roles, int& argc, char** argv, Log log);
    ~KitRoles();

    // After "ready": keeps the file and the credential, joins the bus.
    void start(const std::string& pluginID, Send send);
    // One message from the host.
    void handle(const nlohmann::json& message);
    // Delivers the window system's events; the longest the plugin may wait between.
    void pump();
    [[nodiscard]] bool needsPumping() const { return application_ != nullptr; }

private:
    void keepFile(const std::string& pluginID);
    void keepCredential(const std::string& pluginID);
    void sendBus(const zand::PluginBusMessage& message);
    void speak(const zand::PluginBusMessage& execute);
    void hear(const zand::PluginBusMessage& message);

    nlohmann::json roles_;
    Log log_;
    Send send_;
    std::unique_ptr<QApplication> application_;
    std::unique_ptr<zand::PluginWindows> windows_;
    zand::PluginCatalogAccumulator catalog_;
    zand::PluginSpeechClient speech_;
    std::string lastStatus_;
    bool reading_ = false;
};
