#include "KitRoles.h"

#include <QLabel>

#include <fstream>

#include "zand/ModuleProblem.h"
#include "zand/PluginSpeech.h"
#include "zand/kit/PluginCredentials.h"
#include "zand/kit/PluginStorage.h"

using nlohmann::json;
using Operation = zand::PluginBusMessage::Operation;

KitRoles::KitRoles(json roles, int& argc, char** argv, Log log)
    : roles_(std::move(roles)), log_(std::move(log)) {
    if (!roles_.is_object())
        roles_ = json::object();
    if (roles_.contains("window")) {
        application_ = std::make_unique<QApplication>(argc, argv);
        // A plugin's settings window closed by the user is only hidden; the plugin runs on.
        QApplication::setQuitOnLastWindowClosed(false);
        windows_ = std::make_unique<zand::PluginWindows>();
    }
    speech_.changed = [this] {
        if (speech_.status() != lastStatus_) {
            lastStatus_ = speech_.status();
            log_("kit speech " + lastStatus_);
        }
    };
}

KitRoles::~KitRoles() {
    windows_.reset();
    application_.reset();
}

void KitRoles::start(const std::string& pluginID, Send send) {
    send_ = std::move(send);
    if (roles_.contains("storedFile"))
        keepFile(pluginID);
    if (roles_.contains("credential"))
        keepCredential(pluginID);
    if (roles_.value("speechProvider", false))
        sendBus(zand::PluginBusMessage(Operation::register_, zand::Uuid::random(), std::nullopt,
                                       zand::PluginRegistration({zand::PluginSpeechContract::speak()}, {})));
    if (roles_.contains("speechClient")) {
        speech_.send = [this](const zand::PluginBusMessage& message) { sendBus(message); };
        sendBus(zand::PluginBusMessage(Operation::discover, zand::Uuid::random()));
    }
}

void KitRoles::keepFile(const std::string& pluginID) {
    const json& file = roles_["storedFile"];
    try {
        const auto path = zand::PluginStorage::directory(pluginID) / file.value("name", "stored.txt");
        std::ofstream(path) << file.value("text", "");
        log_("kit stored " + path.string());
    } catch (const std::exception& e) {
        log_(std::string("kit storage failed ") + e.what());
    }
}

void KitRoles::keepCredential(const std::string& pluginID) {
    const json& credential = roles_["credential"];
    const zand::PluginCredentials credentials(pluginID);
    const std::string account = credential.value("account", "");
    try {
        credentials.save(credential.value("value", ""), account);
        // Read back as the plugin would at its next start; the value stays out of the log.
        const bool same = credentials.read(account) == credential.value("value", "");
        log_(same ? "kit credential saved" : "kit credential differs");
    } catch (const zand::ModuleProblem& problem) {
        log_(std::string("kit credential failed ") + problem.what());
    }
}

void KitRoles::handle(const json& message) {
    const std::string type = message.value("type", "");
    if (type == "action" && message.value("action", "") == "configure" && windows_) {
        const std::string title = roles_["window"].value("title", "Test Plugin Settings");
        const bool again = windows_->window("settings") != nullptr;
        windows_->show("settings", QString::fromStdString(title), QSize(420, 280), [title] {
            auto* label = new QLabel(QString::fromStdString(title));
            label->setAlignment(Qt::AlignCenter);
            return label;
        });
        log_("kit window shown " + title + (again ? " again" : " new"));
        return;
    }
    if (type != "bus" || !message.contains("bus"))
        return;
    zand::PluginBusMessage bus;
    try {
        bus = zand::PluginBusMessage::fromJson(zand::json::parse(message["bus"].dump()));
    } catch (const std::exception&) {
        return;
    }
    if (bus.operation == Operation::execute && roles_.value("speechProvider", false) && bus.address &&
        bus.address->name == zand::PluginSpeechContract::speak().id)
        speak(bus);
    else if (roles_.contains("speechClient"))
        hear(bus);
}

void KitRoles::speak(const zand::PluginBusMessage& execute) {
    zand::PluginRunUpdate update(zand::PluginRunPhase::succeeded, std::nullopt, "Spoken",
                                 {{"spoken", zand::PluginValue::boolean(true)}});
    try {
        const std::string text =
            zand::PluginSpeechContract::validate(execute.values.value_or(zand::PluginValues{}));
        log_("kit spoke " + std::to_string(text.size()));
    } catch (const zand::ModuleProblem& problem) {
        update = zand::PluginRunUpdate(zand::PluginRunPhase::failed, std::nullopt, problem.what(), {});
    }
    sendBus(zand::PluginBusMessage(Operation::update, execute.requestID, std::nullopt, std::nullopt,
                                   std::nullopt, std::nullopt, update));
}

void KitRoles::hear(const zand::PluginBusMessage& message) {
    if (message.operation != Operation::catalog) {
        speech_.receive(message);
        return;
    }
    try {
        if (!catalog_.receive(message))
            return;
    } catch (const zand::ModuleProblem& problem) {
        log_(std::string("kit catalog refused ") + problem.what());
        return;
    }
    speech_.catalog(catalog_.entries());
    // The first catalog that lists a provider starts the one reading this role does.
    if (reading_ || speech_.providers().empty())
        return;
    reading_ = true;
    speech_.select(zand::PluginSpeechClient::providerKey(speech_.providers().front()));
    try {
        speech_.read(std::string(roles_["speechClient"].value("letters", 1), 'a'));
    } catch (const zand::ModuleProblem& problem) {
        log_(std::string("kit speech refused ") + problem.what());
    }
}

void KitRoles::sendBus(const zand::PluginBusMessage& message) {
    if (send_)
        send_(json{{"type", "bus"}, {"bus", json::parse(zand::json::write(message.toJson()))}});
}

void KitRoles::pump() {
    if (application_)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}
