/*
 * Keeps a plugin's credentials in the desktop's Secret Service through libsecret. An item is found
 * by two attributes, a service name made from the plugin id and an account, so plugins with
 * different ids do not meet each other's items. Each operation gets the service, builds that
 * query, makes blocking calls and releases the service again. Failures come out as ModuleProblem
 * with a fixed sentence, without libsecret's own error text.
 */
#include "zand/kit/PluginCredentials.h"

#include <memory>

#include <libsecret/secret.h>

#include "zand/ModuleProblem.h"
#include "zand/Text.h"

namespace zand {

namespace {

// These deleters let unique_ptr own GLib and libsecret objects; unique_ptr does not call them for
// null.
struct HashTableRelease {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ValueRelease {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};
struct ErrorRelease {
    void operator()(GError* e) const { g_error_free(e); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableRelease>;
using Value = std::unique_ptr<SecretValue, ValueRelease>;

// The table frees its keys and values with g_free, so each must be a GLib copy. The account is
// copied by length because a string_view need not end in a NUL.
Attributes attributes(const std::string& service, std::string_view account) {
    Attributes table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    g_hash_table_insert(table.get(), g_strdup("service"), g_strdup(service.c_str()));
    g_hash_table_insert(table.get(), g_strdup("account"), g_strndup(account.data(), account.size()));
    return table;
}

// The shared connection to the Secret Service, or nothing (the error is dropped: only
// the operation's own sentence reaches the caller).
SecretService* connection() {
    // The caller owns the returned reference and must unref it on every path, including before a
    // throw.
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (error != nullptr)
        g_error_free(error);
    return service;
}

// Attribute values are C strings: an account with a NUL in it would name another one.
bool nameable(std::string_view account) {
    return account.find('\0') == std::string_view::npos;
}

// Takes ownership of the error and frees it, so a caller must not use the pointer afterwards.
bool succeeded(GError* error) {
    std::unique_ptr<GError, ErrorRelease> owned(error);
    return error == nullptr;
}

} // namespace

PluginCredentials::PluginCredentials(std::string_view pluginID)
    : service_("KyroZand.plugin." + std::string(pluginID)) {}

void PluginCredentials::save(std::string_view value, std::string_view account) const {
    // An empty value is refused, so saving one is no way to delete a credential; that is what
    // remove is for.
    if (value.empty() || value.size() > maximumValueBytes)
        throw ModuleProblem("Credential exceeds its limit.");
    // An account that cannot be named never reaches the service and fails with the same sentence
    // as a missing connection.
    SecretService* service = nameable(account) ? connection() : nullptr;
    if (service == nullptr)
        throw ModuleProblem("Could not update the plugin credential.");
    const auto query = attributes(service_, account);
    Value secret(secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain"));

    GError* error = nullptr;
    // Without SECRET_SEARCH_ALL only one match would come back. Every match is updated, so
    // duplicates do not keep an old value that a later lookup could return.
    GList* items = secret_service_search_sync(
        service, nullptr, query.get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), nullptr, &error);
    bool updated = succeeded(error);
    const bool found = items != nullptr;
    // Stops at the first failure; items before it already hold the new value. An empty result
    // skips the loop, leaves `updated` true and leads to the store below.
    for (GList* l = items; l != nullptr && updated; l = l->next) {
        GError* setError = nullptr;
        secret_item_set_secret_sync(SECRET_ITEM(l->data), secret.get(), nullptr, &setError);
        updated = succeeded(setError);
    }
    g_list_free_full(items, g_object_unref);
    if (!updated) {
        g_object_unref(service);
        throw ModuleProblem("Could not update the plugin credential.");
    }
    if (!found) {
        // No schema: the item carries exactly the two attributes it is found by.
        GError* storeError = nullptr;
        const gboolean stored =
            secret_service_store_sync(service, nullptr, query.get(), SECRET_COLLECTION_DEFAULT,
                                      service_.c_str(), secret.get(), nullptr, &storeError);
        if (!succeeded(storeError) || !stored) {
            g_object_unref(service);
            throw ModuleProblem("Could not save the plugin credential.");
        }
    }
    g_object_unref(service);
}

std::string PluginCredentials::read(std::string_view account) const {
    const char* const unavailable = "Plugin credential unavailable. Open Plugin Settings to reconnect.";
    SecretService* service = nameable(account) ? connection() : nullptr;
    if (service == nullptr)
        throw ModuleProblem(unavailable);
    const auto query = attributes(service_, account);
    GError* error = nullptr;
    Value secret(secret_service_lookup_sync(service, nullptr, query.get(), nullptr, &error));
    g_object_unref(service);
    // A lookup that matches nothing returns null without an error, so both are checked.
    if (!succeeded(error) || !secret)
        throw ModuleProblem(unavailable);
    gsize length = 0;
    const gchar* bytes = secret_value_get(secret.get(), &length);
    // The bytes belong to `secret`, so they are copied, by length, before it is released.
    std::string value(bytes, length);
    // Checked on reading too, since an item in the shared service need not have been written by
    // save.
    if (length > maximumValueBytes || !text::isValidUtf8(value))
        throw ModuleProblem(unavailable);
    return value;
}

// Removing a credential that does not exist succeeds, so calling this twice is harmless.
void PluginCredentials::remove(std::string_view account) const {
    SecretService* service = nameable(account) ? connection() : nullptr;
    if (service == nullptr)
        throw ModuleProblem("Could not remove the plugin credential.");
    const auto query = attributes(service_, account);
    GError* error = nullptr;
    // FALSE without an error means nothing matched, which is fine.
    secret_service_clear_sync(service, nullptr, query.get(), nullptr, &error);
    g_object_unref(service);
    if (!succeeded(error))
        throw ModuleProblem("Could not remove the plugin credential.");
}

} // namespace zand
