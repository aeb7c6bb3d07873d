// Hello Kit: a KyroZand plugin application on zand_sdk_kit.
//
// KyroZand starts it with KYROZAND_PLUGIN_PORT and KYROZAND_PLUGIN_TOKEN; the channel
// connects back over loopback and sends the token line for us. It keeps a launch count
// in its private storage folder, a token in the session keyring, and opens a settings
// window of its own when the user presses the plugin's "Settings" button ("configure").
// Keyring calls may wait for the user without limit (an unlock prompt), so they run on
// a thread of their own, never on the window's thread or the channel's.

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "zand/ModuleProblem.h"
#include "zand/PluginApplicationChannel.h"
#include "zand/kit/PluginCredentials.h"
#include "zand/kit/PluginStorage.h"
#include "zand/widgets/PluginWindows.h"

namespace {

class HelloKit {
public:
    explicit HelloKit(std::unique_ptr<zand::PluginApplicationChannel> channel)
        : channel_(std::move(channel)) {
        // A heartbeat keeps the plugin alive while it has nothing else to say.
        heartbeat_.setInterval(5000);
        QObject::connect(&heartbeat_, &QTimer::timeout, [this] { send(message("heartbeat")); });
        answers_->to = this;
    }

    ~HelloKit() {
        // A keyring answer that comes later is dropped, not delivered to what is gone.
        std::lock_guard guard(answers_->lock);
        answers_->to = nullptr;
    }

    void start() {
        // The channel calls back on its own thread; everything else lives on the main one.
        channel_->start([this](std::optional<zand::PluginMessage> received) {
            QMetaObject::invokeMethod(
                qApp, [this, received = std::move(received)] { receive(received); }, Qt::QueuedConnection);
        });
    }

private:
    zand::PluginMessage message(std::string type) {
        return zand::PluginMessage(std::move(type), id_, session_, sequence_++);
    }
    void send(const zand::PluginMessage& m) {
        try {
            channel_->send(m);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "hello-kit: %s\n", e.what());
        }
    }

    void receive(const std::optional<zand::PluginMessage>& received) {
        if (!received) { // the host ended the session
            QApplication::quit();
            return;
        }
        if (received->type == "hello") {
            id_ = received->pluginID;
            session_ = received->session;
            auto ready = message("ready");
            ready.features = std::vector<std::string>{"dashboard-v1"};
            send(ready);
            remember();
            snapshot();
            checkCredential();
            heartbeat_.start();
        } else if (received->type == "action" && received->action == "configure") {
            windows_.show("settings", QStringLiteral("Hello Kit Settings"), QSize(420, 220), [this] {
                auto* label = new QLabel(QStringLiteral("Hello Kit has started %1.\nIts files are in %2")
                                             .arg(launches_ == 1 ? QStringLiteral("once")
                                                                 : QStringLiteral("%1 times").arg(launches_))
                                             .arg(QString::fromStdString(folder_)));
                label->setAlignment(Qt::AlignCenter);
                return label;
            });
        }
    }

    // Counts launches in the private folder.
    void remember() {
        try {
            const auto folder = zand::PluginStorage::directory(id_);
            folder_ = folder.string();
            std::ifstream(folder / "launches.txt") >> launches_;
            ++launches_;
            std::ofstream(folder / "launches.txt") << launches_;
        } catch (const std::exception& e) {
            storage_ = e.what();
        }
    }

    // Keeps a token in the keyring, on a thread of its own: the keyring may ask the user
    // to unlock it and wait as long as that takes. The dashboard says "Checking…" until
    // the answer comes back to this thread. The thread is not waited for when the plugin
    // ends: it only ever touches the keyring and, while the plugin lives, `answers_`.
    void checkCredential() {
        std::thread([id = id_, answers = answers_] {
            std::string outcome;
            const zand::PluginCredentials credentials(id);
            try {
                credentials.save("example-token", "demo");
                outcome = credentials.read("demo") == "example-token" ? "Stored in the keyring" : "Differs";
            } catch (const zand::ModuleProblem& problem) {
                outcome = problem.message();
            }
            // Handed over while the plugin lives; run by its event loop, which ends before
            // the plugin does.
            std::lock_guard guard(answers->lock);
            if (answers->to != nullptr)
                QMetaObject::invokeMethod(
                    qApp, [to = answers->to, outcome] { to->credentialChecked(outcome); },
                    Qt::QueuedConnection);
        }).detach();
    }

    void credentialChecked(const std::string& outcome) {
        credential_ = outcome;
        snapshot();
    }

    void snapshot() {
        auto m = message("snapshot");
        m.snapshot = zand::PluginSnapshot("Hello Kit", "Running as an application",
                                          "Launch " + std::to_string(launches_));
        m.snapshot->fields = {zand::PluginField("Launches", std::to_string(launches_)),
                              zand::PluginField("Storage", storage_.empty() ? folder_ : storage_),
                              zand::PluginField("Credential", credential_)};
        send(m);
    }

    std::unique_ptr<zand::PluginApplicationChannel> channel_;
    zand::PluginWindows windows_;
    QTimer heartbeat_;
    std::string id_;
    zand::Uuid session_;
    std::uint64_t sequence_ = 0;
    int launches_ = 0;
    std::string folder_;
    std::string storage_;
    std::string credential_ = "Checking\u2026";

    // Where the keyring thread hands its answer: this plugin while it lives.
    struct Answers {
        std::mutex lock;
        HelloKit* to = nullptr;
    };
    std::shared_ptr<Answers> answers_ = std::make_shared<Answers>();
};

} // namespace

int main(int argc, char** argv) {
    auto channel = zand::PluginApplicationChannel::make(zand::PluginApplicationChannel::processEnvironment());
    if (!channel) {
        std::fputs("hello-kit: start me from KyroZand (Settings → Modules → Independent plugins).\n", stderr);
        return 2;
    }
    QApplication application(argc, argv);
    HelloKit plugin(std::move(channel));
    plugin.start();
    return QApplication::exec();
}
