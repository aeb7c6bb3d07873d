#pragma once

// The decisions of a plugin's web surface, apart from the web engine that carries
// them out: which scheme requests are served and how, the policy and types of served
// files, the budgets of one load and of the image window, the navigation verdict,
// and when a new surface value reloads the page or only pushes its state.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zand/PluginCustomView.h"

namespace zand {

struct PluginWebSurfaceRules {
    using Instant = std::chrono::steady_clock::time_point;

    static constexpr std::string_view host = "surface";
    static constexpr std::string_view imagePrefix = "/_plugin/";
    static constexpr const char* assetUnavailable = "Plugin asset unavailable.";
    static constexpr const char* imageryUnavailable = "Plugin imagery unavailable.";
    static constexpr const char* errorPage =
        "<html><body style='background:#19191f;color:#ddd;font:14px system-ui;padding:24px'>This plugin view "
        "could not load. Open its settings or restart the module.</body></html>";

    // One scheme request, as the web engine hands it over.
    struct Request {
        std::string scheme;
        std::string host;
        std::string path; // decoded
        std::optional<std::string> method;
        bool hasUser = false;
        bool hasPassword = false;
        bool hasPort = false;
        bool hasQuery = false;
        bool hasFragment = false;
    };
    enum class Kind { refused, asset, image };
    struct Route {
        Kind kind = Kind::refused;
        std::string path; // the asset path, or what follows "/_plugin/"
    };
    [[nodiscard]] static Route route(const Request& request);

    // "default-src 'none'; …" with the declared frames' origins as frame sources.
    [[nodiscard]] static std::string contentSecurityPolicy(const PluginCustomView& view);
    // The served type of an asset: its table type, with "; charset=utf-8" only for
    // the extension "html" exactly.
    [[nodiscard]] static std::string contentType(std::string_view extension);
    // The engine's scheme replies carry no headers: the policy travels in a
    // <meta http-equiv> placed after the doctype (or at the start without one).
    [[nodiscard]] static std::string withPolicy(std::string_view html, std::string_view policy);

    // The assets of one load: 512 requests, 32 MiB.
    struct AssetBudget {
        static constexpr int maximumRequests = 512;
        static constexpr std::uint64_t maximumBytes = 33'554'432;
        int requests = 0;
        std::uint64_t bytes = 0;
        // Counts the request when it may go ahead.
        [[nodiscard]] bool admit();
        // Counts the file; false once the load's total passed 32 MiB (it stays raised).
        [[nodiscard]] bool take(std::uint64_t size);
    };

    // The plugin images of 60 s: 1,200 requests, 32 MiB, 512 in flight.
    struct ImageWindow {
        static constexpr int maximumRequests = 1200;
        static constexpr std::size_t maximumInFlight = 512;
        static constexpr std::uint64_t maximumBytes = 33'554'432;
        static constexpr std::chrono::seconds length{60};
        Instant start;
        int count = 0;
        std::uint64_t bytes = 0;
        explicit ImageWindow(Instant start) : start(start) {}
        // Resets a passed window, then counts the request when it may go ahead.
        [[nodiscard]] bool admit(Instant now, std::size_t inFlight);
        [[nodiscard]] bool take(std::uint64_t size);
    };

    // One navigation the page or the engine asks for.
    struct Navigation {
        std::string url; // as absolute text
        std::string scheme;
        std::string host;
        std::string path;
        bool download = false;
        bool hasFrame = true;
        bool mainFrame = true;
    };
    [[nodiscard]] static bool allows(const Navigation& navigation, const PluginCustomView& view);

    // What a new surface value does to the shown page.
    enum class Change { none, push, reload };
    struct Value {
        std::string root;
        std::string panelID;
        PluginCustomView definition;
    };
    [[nodiscard]] static Change change(const Value& before, const Value& after);

    // The script that hands `state` to the page; nothing when it cannot be written.
    [[nodiscard]] static std::optional<std::string> pushScript(const PluginValues& state);
};

} // namespace zand
