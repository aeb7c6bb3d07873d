#pragma once

// A plugin's own HTML view inside one dashboard panel: which page of its view folder
// to load, the state handed to the page, the events the page may post back, the
// folders under which the page may ask the running plugin for images, and the
// outside documents it may embed.

#include <optional>
#include <string>
#include <vector>

#include "zand/Json.h"
#include "zand/PluginValue.h"

namespace zand {

struct PluginViewResourceRequest;

struct PluginViewEventDefinition {
    std::string id;
    PluginValueSchema input;

    PluginViewEventDefinition() = default;
    PluginViewEventDefinition(std::string id, PluginValueSchema input)
        : id(std::move(id)), input(std::move(input)) {}

    friend bool operator==(const PluginViewEventDefinition& a, const PluginViewEventDefinition& b);

    static PluginViewEventDefinition fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

// One document the page may embed in a sub-frame: a page the plugin serves itself on
// http://127.0.0.1:<port>/, or an outside HTTPS document.
struct PluginViewFrame {
    static constexpr std::size_t maximumUrlBytes = 512;

    std::string url;

    PluginViewFrame() = default;
    explicit PluginViewFrame(std::string url) : url(std::move(url)) {}

    // "Invalid embedded document.", "Invalid plugin-owned document." or "Invalid
    // HTTPS document."; changes nothing.
    void validate() const;
    // Whether the URL is an HTTPS one; says nothing about its validity.
    [[nodiscard]] bool isRemote() const;
    // Scheme, "://", host and, when given, ":" and the port; empty when invalid.
    [[nodiscard]] std::string origin() const;
    // Whether a sub-frame may load `target`: the declared document exactly, a
    // fragment aside. Always false for an invalid frame.
    [[nodiscard]] bool allows(std::string_view target) const;

    friend bool operator==(const PluginViewFrame& a, const PluginViewFrame& b);

    static PluginViewFrame fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

// What a page posts, relayed by the host to its plugin.
struct PluginViewEvent {
    std::string panelID;
    std::string revision;
    std::string name;
    PluginValues values;

    PluginViewEvent() = default;
    PluginViewEvent(std::string panelID, std::string revision, std::string name, PluginValues values)
        : panelID(std::move(panelID)), revision(std::move(revision)), name(std::move(name)),
          values(std::move(values)) {}

    friend bool operator==(const PluginViewEvent& a, const PluginViewEvent& b);

    static PluginViewEvent fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

struct PluginCustomView {
    static constexpr std::size_t maximumStateEntries = 64;
    static constexpr std::size_t maximumStateBytes = 32'768;
    static constexpr std::size_t maximumEvents = 16;
    static constexpr std::size_t maximumResourceNamespaces = 4;
    static constexpr std::size_t maximumFrames = 2;

    std::string entry;    // an asset path ending in ".html"
    std::string revision; // repeated by every event and image request of the page
    PluginValues state;
    std::vector<PluginViewEventDefinition> events;
    std::optional<std::vector<std::string>> resourceNamespaces;
    std::optional<std::vector<PluginViewFrame>> frames;

    PluginCustomView() = default;
    PluginCustomView(std::string entry, std::string revision, PluginValues state,
                     std::vector<PluginViewEventDefinition> events,
                     std::optional<std::vector<std::string>> resourceNamespaces = std::nullopt,
                     std::optional<std::vector<PluginViewFrame>> frames = std::nullopt)
        : entry(std::move(entry)), revision(std::move(revision)), state(std::move(state)),
          events(std::move(events)), resourceNamespaces(std::move(resourceNamespaces)),
          frames(std::move(frames)) {}

    // The definition itself; its failures are fixed sentences, a schema's sentence,
    // or the JSON writer's error for a state that cannot be written.
    void validate() const;
    // An image request of the page against this view: the view first, then "This view
    // resource is unavailable.".
    void validate(const PluginViewResourceRequest& request) const;
    // An event of the page against this view: the view first, then "This view changed
    // or the event is unavailable.", then the event schema's sentence.
    void validate(const PluginViewEvent& event) const;

    friend bool operator==(const PluginCustomView& a, const PluginCustomView& b);

    static PluginCustomView fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

} // namespace zand
