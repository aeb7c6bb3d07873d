/*
 * Checks the reader of URI references in two ways: whether a text is accepted, and into which
 * parts it is split. Acceptance is tried for each text under the default rules, the link rules and
 * the frame rules, since a text can pass under one set and fail under another. The splitting test
 * uses the frame rules alone and compares part by part, keeping an absent part distinct from one
 * that is present but empty.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

// The reader is private to the library; the test target has no path to its sources.
#include "UriReference.h"

using namespace zand::detail;

namespace {

// The two sets of rules the records use: agenda links and custom-view frames.
constexpr UriReferenceRules kLink{.emptyReference = false, .escapesInIpLiteral = true};
// An empty reference stays allowed because that is the default and nothing here switches it off;
// kLink does.
constexpr UriReferenceRules kFrame{.emptyIpLiteral = true};

TEST(UriReference, AcceptanceUnderEachRuleSet) {
    // The escape %25 inside brackets passes as a link and fails under the other two sets. [%4]
    // fails as a link too, because an escape needs two hex digits.
    const struct {
        std::string text;
        bool plain, link, frame;
    } cases[] = {
        // Where the rule sets part.
        {"", true, false, true},
        {"https://[]/", false, false, true},
        {"https://[]:8080", false, false, true},
        {"https://[fe80::1%25eth0]/", false, true, false},
        {"https://[%4]/", false, false, false},
        // Where they agree.
        {"https://[2001:db8::1]:443/a", true, true, true},
        {"https://[::1]x/", false, false, false},
        {"https://[::1", false, false, false},
        {"https://u:p@host/", true, true, true},
        {"https://a@b@host/", false, false, false},
        {"https://host:/", true, true, true},
        {"https://host:8a/", false, false, false},
        {"https://ho%41st/p%2F?q/?#f/?", true, true, true},
        {"https://host/%zz", false, false, false},
        {"https://host/a#b#c", false, false, false},
        {"https://a b.org", false, false, false},
        {"1a:b", false, false, false},
        {"a/b:c", true, true, true},
        {"mailto:a@b", true, true, true},
        {"?x//y", true, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseUriReference(c.text).has_value(), c.plain) << '"' << c.text << '"';
        EXPECT_EQ(parseUriReference(c.text, kLink).has_value(), c.link) << '"' << c.text << "\" as a link";
        EXPECT_EQ(parseUriReference(c.text, kFrame).has_value(), c.frame) << '"' << c.text << "\" as a frame";
    }
}

TEST(UriReference, SplitsIntoParts) {
    using Optional = std::optional<std::string_view>;
    const struct {
        std::string text;
        Optional scheme;
        bool hasAuthority;
        Optional userInfo;
        std::string_view host;
        Optional port, path, query, fragment;
    } cases[] = {
        {"https://u@[::1]:80/a?b?c#d/e", "https", true, "u", "[::1]", "80", "/a", "b?c", "d/e"},
        {"https://@host:", "https", true, "", "host", "", "", std::nullopt, std::nullopt},
        {"http://127.0.0.1?#", "http", true, std::nullopt, "127.0.0.1", std::nullopt, "", "", ""},
        {"//h/p", std::nullopt, true, std::nullopt, "h", std::nullopt, "/p", std::nullopt, std::nullopt},
        {"x:/a#b?c", "x", false, std::nullopt, "", std::nullopt, "/a", std::nullopt, "b?c"},
        {"?a#//b", std::nullopt, false, std::nullopt, "", std::nullopt, "", "a", "//b"},
    };
    for (const auto& c : cases) {
        const auto u = parseUriReference(c.text, kFrame);
        ASSERT_TRUE(u) << c.text;
        EXPECT_EQ(u->scheme, c.scheme) << c.text;
        EXPECT_EQ(u->hasAuthority, c.hasAuthority) << c.text;
        EXPECT_EQ(u->userInfo, c.userInfo) << c.text;
        EXPECT_EQ(u->host, c.host) << c.text;
        EXPECT_EQ(u->port, c.port) << c.text;
        EXPECT_EQ(Optional(u->path), c.path) << c.text;
        EXPECT_EQ(u->query, c.query) << c.text;
        EXPECT_EQ(u->fragment, c.fragment) << c.text;
    }
}

} // namespace
