/*
 * Reads text aloud through a speech provider reached over the plugin bus. The text is cut into
 * segments and sent one request at a time; receive sends the next segment when the provider
 * reports the last one spoken. `request_` holds the id in flight, `pending_` the segments still to
 * send and `active_` whether a reading is on. Public steps end with notify so the owner can show
 * the new status.
 */
#include "zand/kit/PluginSpeechClient.h"

#include <algorithm>

#include "zand/ModuleProblem.h"
#include "zand/PluginSpeech.h"

namespace zand {

std::string PluginSpeechClient::providerKey(const PluginCatalogEntry& entry) {
    return entry.address.plugin + "/" + entry.address.name;
}

void PluginSpeechClient::notify() {
    if (changed)
        changed();
}

// Keeps a copy of the entry. `selectedKey_` stays even when nothing matches, so a provider that
// vanishes and is listed again becomes selected again.
void PluginSpeechClient::resolveSelection() {
    selected_.reset();
    for (const auto& entry : providers_)
        if (providerKey(entry) == selectedKey_) {
            selected_ = entry;
            break;
        }
}

// Stopping first cancels a running reading; its status is then overwritten. The owner is notified
// twice.
void PluginSpeechClient::select(std::string key) {
    stop();
    selectedKey_ = std::move(key);
    resolveSelection();
    status_ = selected_ ? "Ready to read aloud" : "Choose an allowed speech provider.";
    notify();
}

void PluginSpeechClient::catalog(const std::vector<PluginCatalogEntry>& entries) {
    std::vector<PluginCatalogEntry> kept;
    for (const auto& entry : entries)
        if (PluginSpeechContract::accepts(entry))
            kept.push_back(entry);
    if (active_) {
        // Any catalog ends a reading: access may have changed even when the chosen
        // provider is still listed.
        stop();
        status_ = "Speech access changed. Press Read to try again.";
    }
    // Replaced before resolving, because the selection is looked up in this list.
    providers_ = std::move(kept);
    resolveSelection();
    if (!selected_)
        status_ = "Choose an allowed speech provider.";
    notify();
}

void PluginSpeechClient::read(std::string_view text) {
    const bool listed =
        selected_ && std::find(providers_.begin(), providers_.end(), *selected_) != providers_.end();
    if (active_ || !listed || !send)
        throw ModuleProblem("Choose an allowed speech provider first.");
    // Cut before `active_` is set, so if this throws, no reading is left marked as running.
    pending_ = PluginSpeechContract::segments(text);
    active_ = true;
    next();
    notify();
}

void PluginSpeechClient::next() {
    if (!active_ || !selected_ || pending_.empty())
        return;
    std::string segment = std::move(pending_.front());
    pending_.erase(pending_.begin());
    // Set before sending, so a reply that arrives during the send call is already recognised.
    request_ = Uuid::random();
    status_ = "Preparing local speech…";
    if (send)
        send(PluginBusMessage(PluginBusMessage::Operation::invoke, *request_, selected_->address,
                              std::nullopt, std::nullopt,
                              PluginValues{{"text", PluginValue::string(std::move(segment))}}));
}

void PluginSpeechClient::stop() {
    // Copied first because retire clears it. Retiring before the cancel goes out means any answer
    // to it is ignored.
    const auto inFlight = request_;
    retire("Reading stopped");
    if (inFlight && send)
        send(PluginBusMessage(PluginBusMessage::Operation::cancel, *inFlight));
    notify();
}

void PluginSpeechClient::retire(std::string status) {
    request_.reset();
    pending_.clear();
    active_ = false;
    status_ = std::move(status);
}

void PluginSpeechClient::receive(const PluginBusMessage& message) {
    // Drops replies to cancelled or finished requests, which may still arrive late.
    if (!request_ || message.requestID != *request_)
        return;
    if (message.operation == PluginBusMessage::Operation::failure) {
        retire(message.error.value_or("Speech provider unavailable."));
        notify();
        return;
    }
    if (!message.update)
        return;
    const auto& update = *message.update;
    status_ = update.message.empty() ? std::string(rawValue(update.phase)) : update.message;
    if (!terminal(update.phase)) {
        notify();
        return;
    }
    // With three segments, read sends the first, two successes send the second and third, and the
    // third success finds nothing pending and finishes. A success without "spoken" set to true
    // ends the reading early.
    request_.reset();
    if (update.phase == PluginRunPhase::succeeded) {
        const auto spoken = update.values.find("spoken");
        const bool said =
            spoken != update.values.end() && spoken->second.booleanValue() == std::optional(true);
        if (said && !pending_.empty())
            next();
        else
            retire("Reading finished");
    } else {
        retire(status_);
    }
    notify();
}

} // namespace zand
