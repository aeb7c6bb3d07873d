/*
 * Checks the limits that PluginSnapshot::validate() sets, which failure it reports first, how
 * actions are collected and looked up across a snapshot, and the JSON form. Small builders give
 * valid parts; a table row then changes an empty snapshot and names the sentence expected, with an
 * empty one for a pass. Since one sentence comes back even when several rules are broken, some
 * rows break two on purpose to fix the order of the checks. The last tests read fixture files
 * under ZAND_TEST_FIXTURES and put them through decoding, validation and a round trip.
 */
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "zand/ModuleProblem.h"
#include "zand/PluginSnapshot.h"
#include "ZandTestSupport.h"

using namespace zand;
using zand::testing::problemOf;

namespace {

// The label is fixed, so two calls with the same id give identical actions unless enabled differs.
// The rows on repeated actions depend on this.
PluginAction act(std::string id, bool enabled = true) {
    return PluginAction(std::move(id), "Go", enabled);
}

PluginControlCard card(std::string id, std::vector<PluginAction> actions = {}) {
    return PluginControlCard(std::move(id), "Card", "", "", "", std::nullopt, false, std::move(actions));
}

// Numbering keeps the ids apart, because two cards of one panel may not share an id. The prefix
// does the same across panels.
std::vector<PluginControlCard> cards(int n, const std::string& prefix = "c") {
    std::vector<PluginControlCard> out;
    for (int i = 0; i < n; ++i)
        out.push_back(card(prefix + std::to_string(i)));
    return out;
}

PluginPanel panel(std::string id) {
    return PluginPanel(std::move(id), "Panel");
}

PluginPanel cardPanel(std::string id, int n) {
    // The id is copied here rather than moved, because the card ids on the next line still need
    // it.
    auto p = panel(id);
    // With n = 0 the list is present but empty, which is not the same as having no list: beside a
    // custom view even an empty one is a conflict.
    p.cards = cards(n, id);
    return p;
}

// Only the ids differ between items. Callers that fill several panels pass a prefix for each, so
// that item ids do not repeat across the snapshot.
PluginCollection collection(int items, const std::string& prefix = "i") {
    std::vector<PluginCollectionItem> list;
    for (int i = 0; i < items; ++i)
        list.emplace_back(prefix + std::to_string(i), "Item", "", "", "", std::nullopt, std::nullopt, false,
                          false, std::nullopt);
    return PluginCollection(PluginCollection::Layout::tasks, "Tasks", "", "", std::move(list), std::nullopt,
                            std::nullopt, {});
}

PluginDiagram diagram(std::string id) {
    return PluginDiagram(std::move(id), "D", 100, 100, "", {});
}

PluginForm form(std::string id) {
    // The action takes one boolean parameter named on, and the form has one toggle input with the
    // same name and a boolean value. Change both together to keep the form valid.
    PluginRegisteredAction action(
        "toggle", "Toggle", PluginValueSchema({{"on", PluginParameter::Kind::boolean, true}}),
        PluginValueSchema(), PluginRegisteredAction::Effect::localChange, false, 10);
    return PluginForm(
        std::move(id), "Form", "1", std::move(action),
        {PluginFormInput("on", "On", PluginFormInput::Style::toggle, PluginValue::boolean(true))}, true);
}

PluginCustomView customView() {
    return PluginCustomView("index.html", "r1", {}, {});
}

// The bytes are filler, not a picture. Rows that pass with them show that validation looks at the
// size of artwork and not at its format.
PluginSection image(std::size_t bytes) {
    return PluginSection("S", "", Bytes{std::string(bytes, 'p')});
}

// An empty id makes the endpoint invalid, which the volume rows use to get a bad entry without
// further changes.
PluginVolumeEndpoint endpoint(std::string id) {
    return PluginVolumeEndpoint(std::move(id), "Speaker", true, 0.5, false, true, true, 1000);
}

// Gives n characters in 2n bytes of UTF-8, so 1,024 of them fill 2,048 bytes.
std::string twoByte(int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += "\xC3\xA9";
    return s;
}

struct Case {
    const char* what;
    // Receives a fresh snapshot for each row, so no change leaks into the next one.
    std::function<void(PluginSnapshot&)> change;
    std::string sentence;
};

void runCases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        // A snapshot with empty texts and nothing else is valid, as the first row of
        // DisplayActions shows. Whatever sentence comes back is therefore due to the row's change.
        PluginSnapshot s("", "", "");
        c.change(s);
        EXPECT_EQ(problemOf([&] { s.validate(); }), c.sentence) << c.what;
    }
}

// Several rules share each of these sentences. A row thus proves which group refused the snapshot,
// not which rule, so it should break just one rule unless it tests the order.
const std::string kAction = "Invalid or conflicting card action.";
const std::string kDisplay = "Invalid plugin display data.";
const std::string kData = "Invalid dashboard data.";
const std::string kPanels = "Invalid dashboard panels.";
const std::string kArtwork = "Plugin artwork exceeded its limit.";

} // namespace

// One action may appear in several places under the same id, provided that the copies agree. The
// other rows test the limits of a single action, such as 400 characters for its confirmation.
TEST(PluginSnapshotValidation, DisplayActions) {
    runCases({
        {"smallest snapshot", [](auto&) {}, ""},
        {"empty top-level label", [](auto& s) { s.actions = {PluginAction("a", "", true)}; }, kAction},
        {"bad top-level id", [](auto& s) { s.actions = {act("a-b")}; }, kAction},
        {"confirmation 400",
         [](auto& s) { s.actions = {PluginAction("a", "A", true, std::nullopt, std::string(400, 'c'))}; },
         ""},
        {"confirmation 401",
         [](auto& s) { s.actions = {PluginAction("a", "A", true, std::nullopt, std::string(401, 'c'))}; },
         kAction},
        {"symbol 81", [](auto& s) { s.actions = {PluginAction("a", "A", true, std::string(81, 's'))}; },
         kAction},
        {"label 81", [](auto& s) { s.actions = {PluginAction("a", std::string(81, 'l'), true)}; }, kAction},
        {"same action on a card and at the top",
         [](auto& s) {
             s.actions = {act("go")};
             // The outer braces fill the optional and the inner ones its vector. The panel starts
             // with an empty card list, which the next statement replaces.
             s.panels = {{cardPanel("p", 0)}};
             (*s.panels)[0].cards = {{card("c", {act("go")})}};
         },
         ""},
        {"copies differing in enabled",
         [](auto& s) {
             // Both copies have the same id and label, but the one on the card is disabled. That
             // difference alone makes them conflict.
             s.actions = {act("go")};
             s.panels = {{cardPanel("p", 0)}};
             (*s.panels)[0].cards = {{card("c", {act("go", false)})}};
         },
         kAction},
        {"copies in a collection item",
         [](auto& s) {
             auto p = panel("p");
             p.collection = collection(2);
             // The labels differ here, Go against Other. The row also shows that actions inside
             // collection items are compared with the top-level ones.
             p.collection->items[0].action = PluginAction("go", "Other", true);
             s.actions = {act("go")};
             s.panels = {{p}};
         },
         kAction},
        {"two identical top-level actions",
         [](auto& s) {
             // Identical copies do not conflict, so this is not kAction. The top-level list itself
             // refuses a repeated id, although a copy on a card is allowed.
             s.actions = {act("go"), act("go")};
         },
         kDisplay},
    });
}

// Two limits work together: 96 cards in one panel and 192 in the whole snapshot. 97 cards in one
// panel are well under the total and so give the panel's sentence, while 96 + 96 + 1 = 193 gives
// the total's.
TEST(PluginSnapshotValidation, TotalsComeBeforePanelRules) {
    runCases({
        {"192 cards in two panels",
         [](auto& s) {
             s.panels = {{cardPanel("a", 96), cardPanel("b", 96)}};
         },
         ""},
        {"193 cards",
         [](auto& s) {
             // The third panel also breaks a panel rule; the total is found first.
             auto third = cardPanel("c", 1);
             third.usesMedia = true;
             s.panels = {{cardPanel("a", 96), cardPanel("b", 96), third}};
         },
         "Too many control cards."},
        {"97 cards in one panel", [](auto& s) { s.panels = {{cardPanel("a", 97)}}; },
         "Invalid control card panel."},
        {"192 collection items",
         [](auto& s) {
             auto a = panel("a"), b = panel("b");
             // 96 + 96 = 192 items is exactly the limit. The prefixes give a0 to a95 and b0 to
             // b95, so no id occurs twice.
             a.collection = collection(96, "a");
             b.collection = collection(96, "b");
             s.panels = {{a, b}};
         },
         ""},
        {"193 collection items",
         [](auto& s) {
             auto a = panel("a"), b = panel("b"), c = panel("c");
             a.collection = collection(96, "a");
             b.collection = collection(96, "b");
             // One item is fine for a panel by itself, so only the total of 193 can be the reason
             // for the failure.
             c.collection = collection(1, "c");
             s.panels = {{a, b, c}};
         },
         "Too many collection items."},
    });
}

TEST(PluginSnapshotValidation, PanelContent) {
    // Turns a change to one panel into a change to a snapshot that holds just that panel. The
    // inner function copies f, since it runs in runCases after this call has returned and the
    // parameter is gone.
    const auto with = [](std::function<void(PluginPanel&)> f) {
        return [f](PluginSnapshot& s) {
            auto p = panel("p");
            // The panel is valid before this call, so a failure comes from what f did to it.
            f(p);
            s.panels = {{p}};
        };
    };
    // The first rows pair kinds of content that exclude one another, while plain sections may
    // stand beside a collection or a custom view. Presence is what counts: the custom view
    // conflicts even with an empty card list. Alone, an empty card list passes, but an empty list
    // of forms or diagrams is refused, so those two must be left unset when there is nothing to
    // show.
    runCases({
        {"cards and forms", with([](auto& p) { p.cards = cards(1), p.forms = {{form("f")}}; }),
         "Invalid form panel."},
        {"cards and diagrams", with([](auto& p) { p.cards = cards(1), p.diagrams = {{diagram("d")}}; }),
         "Invalid control card panel."},
        {"collection and media", with([](auto& p) { p.collection = collection(1), p.usesMedia = true; }),
         "Conflicting collection panel."},
        {"diagrams and media", with([](auto& p) { p.diagrams = {{diagram("d")}}, p.usesMedia = true; }),
         "Invalid module diagram pages."},
        {"custom view and cards", with([](auto& p) { p.customView = customView(), p.cards = cards(0); }),
         "Conflicting custom view panel."},
        {"custom view and forms", with([](auto& p) { p.customView = customView(), p.forms = {{form("f")}}; }),
         "Conflicting custom view panel."},
        {"custom view and diagrams",
         with([](auto& p) { p.customView = customView(), p.diagrams = {{diagram("d")}}; }),
         "Conflicting custom view panel."},
        {"custom view and collection",
         with([](auto& p) { p.customView = customView(), p.collection = collection(1); }),
         "Conflicting custom view panel."},
        {"custom view and media", with([](auto& p) { p.customView = customView(), p.usesMedia = true; }),
         "Conflicting custom view panel."},
        {"custom view beside sections",
         with([](auto& p) { p.customView = customView(), p.sections = {PluginSection("S", "D")}; }), ""},
        {"collection beside sections",
         with([](auto& p) { p.collection = collection(1), p.sections = {PluginSection("S", "D")}; }), ""},
        {"media alone", with([](auto& p) { p.usesMedia = true; }), ""},
        {"empty forms", with([](auto& p) { p.forms = std::vector<PluginForm>{}; }), "Invalid form panel."},
        {"four forms", with([](auto& p) {
             p.forms = {{form("a"), form("b"), form("c"), form("d")}};
         }),
         ""},
        {"five forms", with([](auto& p) {
             // The ids all differ, so the count is what fails: a panel takes one to four forms.
             p.forms = {{form("a"), form("b"), form("c"), form("d"), form("e")}};
         }),
         "Invalid form panel."},
        {"two forms with one id", with([](auto& p) {
             // Two forms are within the count, which leaves the shared id as the fault.
             p.forms = {{form("a"), form("a")}};
         }),
         "Invalid form panel."},
        {"empty diagrams", with([](auto& p) { p.diagrams = std::vector<PluginDiagram>{}; }),
         "Invalid module diagram pages."},
        {"ten diagrams", with([](auto& p) {
             // The optional must hold a vector before the loop reaches through it with the arrow;
             // using it while empty would be undefined behaviour.
             p.diagrams.emplace();
             for (int i = 0; i < 10; ++i)
                 p.diagrams->push_back(diagram("d" + std::to_string(i)));
         }),
         ""},
        {"eleven diagrams", with([](auto& p) {
             p.diagrams.emplace();
             // The ids d0 to d10 are distinct, so the eleventh diagram fails by number and not as
             // a duplicate.
             for (int i = 0; i < 11; ++i)
                 p.diagrams->push_back(diagram("d" + std::to_string(i)));
         }),
         "Invalid module diagram pages."},
        {"empty cards", with([](auto& p) { p.cards = cards(0); }), ""},
        {"two cards with one id", with([](auto& p) {
             // Both cards are valid by themselves. The panel's sentence comes back rather than the
             // card's, since the ids clash between them.
             p.cards = {{card("c"), card("c")}};
         }),
         "Invalid control card panel."},
        {"card with four actions", with([](auto& p) {
             // Four different ids, so the number of actions is refused and not a repeat.
             p.cards = {{card("c", {act("a"), act("b"), act("c"), act("d")})}};
         }),
         "Invalid control card."},
        {"card with two identical actions", with([](auto& p) {
             // Identical copies are allowed between a card and the top level, but not twice on one
             // card.
             p.cards = {{card("c", {act("a"), act("a")})}};
         }),
         "Invalid control card."},
        {"card title 81",
         with([](auto& p) { p.cards = cards(1), (*p.cards)[0].title = std::string(81, 't'); }),
         "Invalid control card."},
        {"card detail 300",
         with([](auto& p) { p.cards = cards(1), (*p.cards)[0].detail = std::string(300, 'd'); }), ""},
        {"card detail 301",
         with([](auto& p) { p.cards = cards(1), (*p.cards)[0].detail = std::string(301, 'd'); }),
         "Invalid control card."},
        // Contained records' failures pass through unchanged.
        {"invalid custom view",
         with([](auto& p) { p.customView = customView(), p.customView->entry = "x.js"; }),
         "Invalid custom view."},
        {"invalid collection", with([](auto& p) { p.collection = collection(1), p.collection->title = ""; }),
         "Invalid collection size."},
        {"invalid form", with([](auto& p) { p.forms = {{form("f")}}, (*p.forms)[0].revision = ""; }),
         "Invalid form identity or fields."},
        {"invalid diagram", with([](auto& p) { p.diagrams = {{diagram("d")}}, (*p.diagrams)[0].width = 50; }),
         "Invalid module diagram."},
    });
}

// Artwork has a limit for each picture and another for all of them together, and a picture that is
// present must not be empty. The panel rows then cover the number of panels, their ids and titles,
// and their sections; the id 9p fails because of its leading digit.
TEST(PluginSnapshotValidation, ArtworkAndPanels) {
    runCases({
        {"icon 8192", [](auto& s) { s.iconPNG = Bytes{std::string(8192, 'p')}; }, ""},
        {"icon 8193", [](auto& s) { s.iconPNG = Bytes{std::string(8193, 'p')}; }, kArtwork},
        {"empty image", [](auto& s) { s.sections = {{image(0)}}; }, kArtwork},
        {"81,920 together",
         [](auto& s) {
             // One icon, eight top-level images and one panel image make 10 * 8,192 = 81,920
             // bytes, which still passes. Artwork in panels counts towards the same sum.
             s.iconPNG = Bytes{std::string(8192, 'p')};
             s.sections = std::vector<PluginSection>(8, image(8192));
             auto p = panel("p");
             p.sections = {image(8192)};
             s.panels = {{p}};
         },
         ""},
        {"eleven images of 8000",
         [](auto& s) {
             // Each image is below 8,192 bytes and both section lists are short enough, but 11 *
             // 8,000 = 88,000 bytes is too much together.
             s.sections = std::vector<PluginSection>(8, image(8000));
             auto p = panel("p");
             p.sections = std::vector<PluginSection>(3, image(8000));
             s.panels = {{p}};
         },
         kArtwork},
        {"empty panels", [](auto& s) { s.panels = std::vector<PluginPanel>{}; }, kPanels},
        {"six panels",
         [](auto& s) {
             // A snapshot may leave panels unset or have one to six. An empty list is refused, as
             // the row above shows.
             s.panels.emplace();
             for (int i = 0; i < 6; ++i)
                 s.panels->push_back(panel("p" + std::to_string(i)));
         },
         ""},
        {"seven panels",
         [](auto& s) {
             s.panels.emplace();
             for (int i = 0; i < 7; ++i)
                 s.panels->push_back(panel("p" + std::to_string(i)));
         },
         kPanels},
        {"seven panels, one with a bad diagram list",
         [](auto& s) {
             // Breaks two rules: there are seven panels, and the last has an empty diagram list.
             // The content of the panels is checked before their number, so the diagram sentence
             // wins.
             s.panels.emplace();
             for (int i = 0; i < 7; ++i)
                 s.panels->push_back(panel("p" + std::to_string(i)));
             (*s.panels)[6].diagrams = std::vector<PluginDiagram>{};
         },
         "Invalid module diagram pages."},
        {"two panels with one id",
         [](auto& s) {
             // The titles are equal as well, but the id is what must be unique.
             s.panels = {{panel("p"), panel("p")}};
         },
         kPanels},
        {"panel id", [](auto& s) { s.panels = {{panel("9p")}}; }, kPanels},
        {"panel title 40", [](auto& s) { s.panels = {{PluginPanel("p", std::string(40, 't'))}}; }, ""},
        {"panel title 41", [](auto& s) { s.panels = {{PluginPanel("p", std::string(41, 't'))}}; }, kPanels},
        {"empty panel title", [](auto& s) { s.panels = {{PluginPanel("p", "")}}; }, kPanels},
        {"12 panel sections",
         [](auto& s) {
             // The braces build one section that the vector repeats twelve times. Equal sections
             // are allowed, and a panel takes more of them than the top level, where nine are
             // already too many.
             s.panels = {{PluginPanel("p", "P", false, std::vector<PluginSection>(12, {"S", "D"}))}};
         },
         ""},
        {"13 panel sections",
         [](auto& s) {
             s.panels = {{PluginPanel("p", "P", false, std::vector<PluginSection>(13, {"S", "D"}))}};
         },
         kPanels},
        {"panel section detail 1201",
         [](auto& s) {
             s.panels = {{PluginPanel("p", "P", false, {{"S", std::string(1201, 'd')}})}};
         },
         kPanels},
    });
}

// Unlike panels, an endpoint list may be present and empty. It holds up to eight entries.
TEST(PluginSnapshotValidation, VolumeEndpoints) {
    runCases({
        {"empty list", [](auto& s) { s.volumeEndpoints = std::vector<PluginVolumeEndpoint>{}; }, ""},
        {"eight",
         [](auto& s) {
             s.volumeEndpoints.emplace();
             for (int i = 0; i < 8; ++i)
                 s.volumeEndpoints->push_back(endpoint("e" + std::to_string(i)));
         },
         ""},
        {"nine",
         [](auto& s) {
             // The ids e0 to e8 are distinct and each entry is valid, so the ninth fails by
             // number.
             s.volumeEndpoints.emplace();
             for (int i = 0; i < 9; ++i)
                 s.volumeEndpoints->push_back(endpoint("e" + std::to_string(i)));
         },
         "Invalid volume endpoint list."},
        {"shared id, and invalid",
         [](auto& s) {
             // Both entries are invalid and share their empty id. The list's sentence shows that
             // repeated ids are found before the entries are checked one by one.
             s.volumeEndpoints = {{endpoint(""), endpoint("")}};
         },
         "Invalid volume endpoint list."},
        {"invalid endpoint", [](auto& s) { s.volumeEndpoints = {{endpoint("")}}; },
         "Invalid volume endpoint."},
        // The endpoints come first of all rules.
        {"before actions",
         [](auto& s) {
             s.volumeEndpoints = {{endpoint("")}};
             // The empty label would give kAction by itself, so the endpoint sentence proves the
             // order.
             s.actions = {PluginAction("a", "", true)};
         },
         "Invalid volume endpoint."},
    });
}

// The rows fall into two groups with their own sentences: metrics, sections, media and badge give
// kData, while title, status, activity, fields, the action list and progress give kDisplay.
// Progress runs from 0 to 100 here, not from 0 to 1 as in PluginRunUpdate, and NaN and infinity
// are refused.
TEST(PluginSnapshotValidation, DashboardAndDisplayData) {
    runCases({
        {"8 metrics",
         [](auto& s) {
             // Eight equal metrics pass, so labels need not be unique.
             s.metrics = std::vector<PluginField>(8, {"L", "V"});
         },
         ""},
        {"9 metrics",
         [](auto& s) {
             s.metrics = std::vector<PluginField>(9, {"L", "V"});
         },
         kData},
        {"metric value 200",
         [](auto& s) {
             // The braces stand for the optional, its vector and the single field, from the
             // outside in.
             s.metrics = {{{"L", std::string(200, 'v')}}};
         },
         ""},
        {"metric value 201",
         [](auto& s) {
             s.metrics = {{{"L", std::string(201, 'v')}}};
         },
         kData},
        {"metric label 81",
         [](auto& s) {
             s.metrics = {{{std::string(81, 'l'), "V"}}};
         },
         kData},
        {"9 sections",
         [](auto& s) {
             s.sections = std::vector<PluginSection>(9, {"S", "D"});
         },
         kData},
        {"section title 81",
         [](auto& s) {
             s.sections = {{{std::string(81, 't'), "D"}}};
         },
         kData},
        {"media label 120, status 300",
         [](auto& s) { s.media = PluginMedia(std::string(120, 'l'), std::string(300, 's')); }, ""},
        {"media label 121", [](auto& s) { s.media = PluginMedia(std::string(121, 'l'), ""); }, kData},
        {"media status 301", [](auto& s) { s.media = PluginMedia("", std::string(301, 's')); }, kData},
        {"badge 50", [](auto& s) { s.badge = std::string(50, 'b'); }, ""},
        {"badge 51", [](auto& s) { s.badge = std::string(51, 'b'); }, kData},
        {"dashboard data before display data",
         [](auto& s) {
             // Both texts are one character too long. The badge belongs to the first group
             // checked, so its sentence hides the title's.
             s.badge = std::string(51, 'b');
             s.title = std::string(301, 't');
         },
         kData},
        {"title 300, status 500, activity 100",
         [](auto& s) {
             // All three texts are at their limits at once, so the row also shows that they have
             // no common limit below 900 characters.
             s.title = std::string(300, 't');
             s.status = std::string(500, 's');
             s.activity = std::string(100, 'a');
         },
         ""},
        {"title 301", [](auto& s) { s.title = std::string(301, 't'); }, kDisplay},
        {"status 501", [](auto& s) { s.status = std::string(501, 's'); }, kDisplay},
        {"activity 101", [](auto& s) { s.activity = std::string(101, 'a'); }, kDisplay},
        {"24 fields",
         [](auto& s) {
             s.fields = std::vector<PluginField>(24, {"L", "V"});
         },
         ""},
        {"25 fields",
         [](auto& s) {
             s.fields = std::vector<PluginField>(25, {"L", "V"});
         },
         kDisplay},
        {"12 actions",
         [](auto& s) {
             // Distinct ids matter here, because a repeated one gives the same sentence as a list
             // that is too long.
             for (int i = 0; i < 12; ++i)
                 s.actions.push_back(act("a" + std::to_string(i)));
         },
         ""},
        {"13 actions",
         [](auto& s) {
             for (int i = 0; i < 13; ++i)
                 s.actions.push_back(act("a" + std::to_string(i)));
         },
         kDisplay},
        {"field value of 1,024 two-byte characters",
         [](auto& s) {
             // 1,024 characters in 2,048 bytes pass. The next row doubles both, to 2,048
             // characters in 4,096 bytes, and is refused.
             s.fields = {{{"L", twoByte(1024)}}};
         },
         ""},
        {"field value of 2,048 two-byte characters",
         [](auto& s) {
             s.fields = {{{"L", twoByte(2048)}}};
         },
         kDisplay},
        {"field symbol 81",
         [](auto& s) {
             s.fields = {{{"L", "V", std::string(81, 's')}}};
         },
         kDisplay},
        {"progress 100", [](auto& s) { s.progress = 100.0; }, ""},
        {"progress 0", [](auto& s) { s.progress = 0.0; }, ""},
        {"progress 100.5", [](auto& s) { s.progress = 100.5; }, kDisplay},
        {"progress negative", [](auto& s) { s.progress = -0.1; }, kDisplay},
        {"progress NaN", [](auto& s) { s.progress = NAN; }, kDisplay},
        {"progress infinite", [](auto& s) { s.progress = INFINITY; }, kDisplay},
    });
}

// displayActions() gives the top-level actions first and then goes through the panels in order.
// Cards follow their order in the panel, and a collection gives its own actions before those of
// its items. enabledDisplayAction() finds an action in any of these places.
TEST(PluginSnapshotDisplayActions, OrderAndLookup) {
    PluginSnapshot s("T", "", "");
    s.actions = {act("top"), act("off", false)};
    auto first = cardPanel("a", 0);
    first.cards = {{card("c1", {act("card1")}), card("c2", {act("card2")})}};
    auto second = panel("b");
    second.collection = collection(2);
    second.collection->actions = {act("all")};
    second.collection->items[1].action = act("row");
    // The snapshot gets copies of both panels, so later changes to second do not reach it until it
    // is assigned again.
    s.panels = {{first, second}};

    std::vector<std::string> ids;
    for (const auto& a : s.displayActions())
        ids.push_back(a.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"top", "off", "card1", "card2", "all", "row"}));

    EXPECT_EQ(s.enabledDisplayAction("row"), act("row"));
    // The action exists but is disabled, and the result is empty just as for an unknown id. A
    // caller cannot tell the two apart.
    EXPECT_FALSE(s.enabledDisplayAction("off"));
    EXPECT_FALSE(s.enabledDisplayAction("missing"));
    // A disabled action is skipped and the search goes on.
    second.collection->items[0].action = act("off", true);
    s.panels = {{first, second}};
    EXPECT_EQ(s.enabledDisplayAction("off"), act("off", true));
}

TEST(PluginSnapshotJson, RoundTripAndKeys) {
    PluginSnapshot s("Title", "Status", "Busy", 42.5, {{"L", "V", "star"}}, {act("go")},
                     std::vector<PluginField>{{"M", "1"}}, std::vector<PluginSection>{image(3)},
                     PluginMedia("Song", "Playing"), "3", std::nullopt, Bytes{"\x89PNG"},
                     std::vector<PluginVolumeEndpoint>{endpoint("e")});
    // Each kind of content gets a panel of its own, since they exclude one another. That makes
    // five panels, within the limit of six.
    auto p = panel("p");
    p.sections = {PluginSection("S", "D")};
    p.collection = collection(1);
    auto q = panel("q");
    q.forms = {{form("f")}};
    auto r = panel("r");
    r.diagrams = {{diagram("d")}};
    auto v = panel("v");
    v.customView = customView();
    s.panels = {{p, q, r, v, cardPanel("c", 2)}};
    // The snapshot must be valid before the round trip means anything, so the test stops here if a
    // builder and the rules no longer agree.
    ASSERT_EQ(problemOf([&] { s.validate(); }), "");
    EXPECT_EQ(PluginSnapshot::fromJson(json::parse(json::write(s.toJson()))), s);

    // Five keys are written even when empty, and the optional ones are left out.
    EXPECT_EQ(json::write(PluginSnapshot("", "", "").toJson()),
              R"({"actions":[],"activity":"","fields":[],"status":"","title":""})");
    auto j = s.toJson();
    // An empty list would be accepted, but a missing key is not, so a writer has to send fields
    // even with nothing in it.
    j.erase("fields");
    EXPECT_THROW(PluginSnapshot::fromJson(j), json::DecodeError);
    j = s.toJson();
    // Required keys are enforced inside nested records too, and the error of a panel fails the
    // whole snapshot.
    j["panels"][0].erase("usesMedia");
    EXPECT_THROW(PluginSnapshot::fromJson(j), json::DecodeError);
    j = s.toJson();
    // Null reads as absent for an optional key, and the unknown key on the next line is ignored
    // rather than refused.
    j["badge"] = nullptr;
    j["somethingNew"] = true;
    EXPECT_FALSE(PluginSnapshot::fromJson(j).badge);

    // toJson() itself raises the error, so no JSON value holding NaN is ever built from a
    // snapshot.
    s.progress = NAN;
    EXPECT_THROW((void)s.toJson(), json::EncodeError);

    const PluginFrame frame(Bytes{"\xFF\xD8\xFF"});
    // The three bytes FF D8 FF split into the 6-bit values 63, 61, 35 and 63, which base64 spells
    // as /9j/. The JSON writer then puts a backslash before each slash.
    EXPECT_EQ(json::write(frame.toJson()), R"({"jpeg":"\/9j\/"})");
    EXPECT_EQ(PluginFrame::fromJson(frame.toJson()).jpeg, frame.jpeg);
}

namespace {

// Binary mode keeps line endings as they are on each platform. A file that cannot be opened gives
// an empty string and no error at this point, so a wrong path shows up only in the caller.
std::string fixture(const std::filesystem::path& path) {
    std::ifstream in(std::filesystem::path(ZAND_TEST_FIXTURES) / path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(PluginSnapshotFixtures, DecodeValidateAndRoundTrip) {
    for (const char* name : {"snapshots/minimal.json", "snapshots/full.json"}) {
        // A decoding error is not caught here, so it fails the test: these files must be readable
        // as well as valid.
        const auto s = json::decodeDocument<PluginSnapshot>(fixture(name));
        EXPECT_EQ(problemOf([&] { s.validate(); }), "") << name;
        EXPECT_EQ(PluginSnapshot::fromJson(json::parse(json::write(s.toJson()))), s) << name;
    }
}

// Every input the fuzz target once broke something with, kept in fixtures/snapshots/fuzz:
// reading ends in a snapshot or an error, validation in a pass or a sentence, and the
// verdict survives the snapshot's own JSON form.
TEST(PluginSnapshotFixtures, FuzzFindings) {
    const auto folder = std::filesystem::path(ZAND_TEST_FIXTURES) / "snapshots" / "fuzz";
    // Iterating over a missing folder would throw, so the test is skipped instead. The skip also
    // returns from the test body.
    if (!std::filesystem::exists(folder))
        GTEST_SKIP() << "no findings kept";
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        // Declared outside the try block because the checks after it still need the value.
        PluginSnapshot s;
        try {
            s = json::decodeDocument<PluginSnapshot>(
                fixture(std::filesystem::path("snapshots") / "fuzz" / entry.path().filename()));
        } catch (const json::DecodeError&) {
            // An input that cannot be read has met its expectation and ends here. Only DecodeError
            // is caught, so another kind of exception fails the test.
            continue;
        }
        // Either outcome is fine, since these inputs have no expected sentence of their own. The
        // text is kept to compare with the second validation.
        const auto verdict = problemOf([&] { s.validate(); });
        // This stands outside the try block on purpose: once an input has decoded, writing it and
        // reading it again must not fail.
        const auto again = PluginSnapshot::fromJson(json::parse(json::write(s.toJson())));
        EXPECT_EQ(again, s) << entry.path();
        EXPECT_EQ(problemOf([&] { again.validate(); }), verdict) << entry.path();
    }
}
