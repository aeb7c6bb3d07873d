#pragma once

// A plugin's text secrets in the session keyring (Secret Service), one item per plugin
// and account, found by the attributes "service" ("KyroZand.plugin." + plugin id) and
// "account". Values never leave this class except to the caller; nothing is logged and
// nothing falls back to a file. Secret Service has no access control per application:
// any program of the user can read these items.
//
// Every call is a synchronous call to the Secret Service and may wait without limit:
// `save` while the keyring asks the user to create a default keyring or to unlock it,
// `read` and `remove` while it asks to unlock. Call them from a thread of your own,
// never from the application channel's receiver or a UI thread.

#include <string>
#include <string_view>

namespace zand {

class PluginCredentials {
public:
    static constexpr std::size_t maximumValueBytes = 8192;

    explicit PluginCredentials(std::string_view pluginID);

    [[nodiscard]] const std::string& service() const { return service_; }

    // Sets the secret of every matching item, or stores a new one in the default
    // collection. "Credential exceeds its limit.", "Could not update the plugin
    // credential." or "Could not save the plugin credential.".
    void save(std::string_view value, std::string_view account) const;
    // "Plugin credential unavailable. Open Plugin Settings to reconnect."
    [[nodiscard]] std::string read(std::string_view account) const;
    // A missing item is no error. "Could not remove the plugin credential."
    void remove(std::string_view account) const;

private:
    std::string service_;
};

} // namespace zand
