/*
 * Holds the decisions a web surface needs to show a plugin's view: which requests map to assets or
 * images, what content policy applies, how much may be loaded, where frames may go and when the
 * page must reload. The functions load nothing themselves; they take plain descriptions and return
 * an answer. The two budgets keep running counts, with admit asked before a load and take told the
 * size afterwards.
 */
#include "zand/PluginWebSurfaceRules.h"

#include <cctype>

#include "RecordEquality.h"
#include "zand/ViewAssets.h"

namespace zand {

// A default Route is the refusal. A missing method is refused too, and a query, fragment or port
// is not stripped but rejects the request.
PluginWebSurfaceRules::Route PluginWebSurfaceRules::route(const Request& request) {
    if (request.scheme != PluginViewResources::scheme || request.host != host || request.hasUser ||
        request.hasPassword || !request.method || *request.method != "GET")
        return {};
    if (request.hasQuery || request.hasFragment || request.hasPort)
        return {};
    // The image prefix is tested before the general rule, as a path under it that begins with a
    // slash would otherwise be routed as an asset.
    if (request.path.starts_with(imagePrefix))
        return {Kind::image, request.path.substr(imagePrefix.size())};
    if (request.path.empty() || request.path.front() != '/')
        return {};
    // The leading slash is dropped, so "/app/main.js" asks for the asset "app/main.js".
    return {Kind::asset, request.path.substr(1)};
}

std::string PluginWebSurfaceRules::contentSecurityPolicy(const PluginCustomView& view) {
    std::string policy =
        "default-src 'none'; script-src 'self' 'unsafe-inline'; style-src 'self' "
        "'unsafe-inline'; img-src 'self' data:; font-src 'self'; connect-src 'none'; frame-src ";
    // Only origins go into frame-src, so the policy is coarser than the full address check in
    // allows. With no frames listed the directive must still get a value, hence 'none'.
    if (view.frames && !view.frames->empty()) {
        for (std::size_t i = 0; i < view.frames->size(); ++i) {
            if (i > 0)
                policy += ' ';
            policy += (*view.frames)[i].origin();
        }
    } else {
        policy += "'none'";
    }
    policy += "; object-src 'none'; base-uri 'none'; form-action 'none'; worker-src 'none'";
    return policy;
}

std::string PluginWebSurfaceRules::contentType(std::string_view extension) {
    const auto type = PluginViewResources::mime(extension);
    // An empty string tells the caller that the extension has no known type.
    if (!type)
        return {};
    std::string out(*type);
    if (extension == "html")
        out += "; charset=utf-8";
    return out;
}

// The tag goes right after the doctype, because markup before a doctype would put the page in
// quirks mode, and ahead of the rest, because a policy in a meta tag does not cover what comes
// before it.
std::string PluginWebSurfaceRules::withPolicy(std::string_view html, std::string_view policy) {
    std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"";
    for (const char c : policy) {
        // The policy holds no markup, but its quotes must not end the attribute.
        if (c == '"')
            meta += "&quot;";
        else if (c == '&')
            meta += "&amp;";
        else
            meta += c;
    }
    meta += "\">";
    // A byte order mark and blanks may come before the doctype.
    std::size_t at = 0;
    if (html.starts_with("\xEF\xBB\xBF"))
        at = 3;
    while (at < html.size() && std::isspace(static_cast<unsigned char>(html[at])))
        ++at;
    constexpr std::string_view doctype = "<!doctype";
    // The loop above stops at the end of the text at the latest, so this subtraction cannot wrap
    // around.
    bool hasDoctype = html.size() - at >= doctype.size();
    for (std::size_t i = 0; hasDoctype && i < doctype.size(); ++i)
        hasDoctype = std::tolower(static_cast<unsigned char>(html[at + i])) == doctype[i];
    std::size_t insert = 0;
    if (hasDoctype) {
        const auto end = html.find('>', at);
        // For "<!doctype html><html>" the closing bracket is at 14, so the tag goes in at 15. A
        // doctype that is not closed puts it at the very end, and no doctype at all leaves it at
        // 0.
        insert = end == std::string_view::npos ? html.size() : end + 1;
    }
    std::string out;
    out.reserve(html.size() + meta.size());
    out.append(html.substr(0, insert));
    out.append(meta);
    out.append(html.substr(insert));
    return out;
}

bool PluginWebSurfaceRules::AssetBudget::admit() {
    if (requests >= maximumRequests || bytes >= maximumBytes)
        return false;
    ++requests;
    return true;
}

bool PluginWebSurfaceRules::AssetBudget::take(std::uint64_t size) {
    // The size stays counted even when the answer is false. With a limit of 100, 90 plus 20 gives
    // 110, and later calls to admit are refused too.
    bytes += size;
    return bytes <= maximumBytes;
}

bool PluginWebSurfaceRules::ImageWindow::admit(Instant now, std::size_t inFlight) {
    // A new window clears the count and the bytes but not the loads in flight, which the caller
    // counts and passes in.
    if (now - start >= length) {
        start = now;
        count = 0;
        bytes = 0;
    }
    if (inFlight >= maximumInFlight || count >= maximumRequests || bytes >= maximumBytes)
        return false;
    ++count;
    return true;
}

bool PluginWebSurfaceRules::ImageWindow::take(std::uint64_t size) {
    bytes += size;
    return bytes <= maximumBytes;
}

bool PluginWebSurfaceRules::allows(const Navigation& navigation, const PluginCustomView& view) {
    // The main frame may open only the view's entry page; a download or another path does not
    // match here.
    if (!navigation.download && navigation.hasFrame && navigation.mainFrame &&
        navigation.scheme == PluginViewResources::scheme && navigation.host == host &&
        navigation.path == "/" + view.entry)
        return true;
    // Inner frames are held to the declared list, and each rule there judges the full address.
    if (!navigation.download && navigation.hasFrame && !navigation.mainFrame && !navigation.url.empty() &&
        view.frames) {
        for (const auto& frame : *view.frames)
            if (frame.allows(navigation.url))
                return true;
    }
    return navigation.url == "about:blank";
}

PluginWebSurfaceRules::Change PluginWebSurfaceRules::change(const Value& before, const Value& after) {
    const auto& a = before.definition;
    const auto& b = after.definition;
    // These fields decide what the page is built from, so a difference in one of them needs a
    // fresh load. If only the state differs, it can be pushed into the page already shown.
    const bool sameView = before.root == after.root && before.panelID == after.panelID &&
                          a.entry == b.entry && a.revision == b.revision && a.frames == b.frames;
    if (!sameView)
        return Change::reload;
    return detail::sameValues(a.state, b.state) ? Change::none : Change::push;
}

// The state is written as JSON straight into the call, where it serves as a JavaScript expression.
// A state that cannot be written gives no script instead of an exception.
std::optional<std::string> PluginWebSurfaceRules::pushScript(const PluginValues& state) {
    try {
        return "window.__kyroReceive(" + json::write(json::encode(state)) + ")";
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace zand
