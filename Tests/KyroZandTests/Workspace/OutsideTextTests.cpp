// Module texts on screen: bounded before any layout, each in its own direction
// isolate, and direction controls shown rather than obeyed in the install review.

#include <gtest/gtest.h>

#include <QLabel>

#include "Support/ShownText.h"
#include "Workspace/ModuleCardView.h"
#include "Workspace/ModuleReviewSheet.h"
#include "WorkspaceViewSupport.h"

using namespace kyrozand;
using namespace kyrozand::test;

namespace {

const QString kIsolateStart = QString(QChar(0x2068));
const QString kIsolateEnd = QString(QChar(0x2069));

std::string repeated(const std::string& piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

// One grapheme: a letter under 120,000 combining acute accents (240 KB).
const std::string kOneHugeGrapheme = "a" + repeated("\xCC\x81", 120'000);

qsizetype utf8Size(const QString& text) {
    return text.toUtf8().size();
}

} // namespace

TEST(ShownTextTest, TextsAreCutAtAGraphemeBoundaryWithinTheBudget) {
    struct Case {
        const char* name;
        std::string text;
        qsizetype expectedBytes; // of the cut text
    } cases[] = {
        {"short", "Hello", 5},
        {"exactly the budget", std::string(4096, 'x'), 4096},
        {"one byte over", std::string(4097, 'x'), 4096},
        // Three-byte clusters (e + combining acute): 1365 whole ones fit.
        {"decomposed accents", repeated("e\xCC\x81", 2000), 1365 * 3},
        // A flag is two regional indicators of four bytes each: never split.
        {"flags", repeated("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 600), 512 * 8},
        // A single cluster over the budget is cut inside, at a code point, and keeps
        // 30 of its marks, as stream-safe text does.
        {"one huge grapheme", kOneHugeGrapheme, 1 + 30 * 2},
        {"thirty marks stay", "a" + repeated("\xCC\x81", 30) + "b", 62},
        {"marks after a letter count anew", repeated("a" + repeated("\xCC\x81", 40), 3), 3 * 61},
    };
    for (const Case& c : cases) {
        const QString cut = ShownText::bounded(c.text);
        EXPECT_EQ(utf8Size(cut), c.expectedBytes) << c.name;
        if (c.expectedBytes == static_cast<qsizetype>(std::min<std::size_t>(c.text.size(), 4096))) {
            EXPECT_TRUE(QString::fromStdString(c.text).startsWith(cut)) << c.name;
        }
    }
}

TEST(ShownTextTest, EachTextIsIsolatedAndTheReviewShowsDirectionControls) {
    EXPECT_EQ(ShownText::outside(std::string("Hello Zand")), QStringLiteral("Hello Zand"));
    const std::string arabic = "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7"; // مرحبا
    EXPECT_EQ(ShownText::outside(arabic), kIsolateStart + QString::fromStdString(arabic) + kIsolateEnd);

    // U+202E turns "evil" into "live" when obeyed.
    const std::string reversed = "\xE2\x80\xAE"
                                 "evil";
    EXPECT_EQ(ShownText::outside(reversed), kIsolateStart + QString::fromStdString(reversed) + kIsolateEnd);
    // Shown as code points, what is left is plain ASCII and needs no isolate.
    EXPECT_EQ(ShownText::forReview(reversed), QStringLiteral("<U+202E>evil"));
    EXPECT_EQ(ShownText::forReview("a\xE2\x81\xA6"
                                   "b\xE2\x81\xA9"
                                   "c\xE2\x80\x8F"
                                   "\xD7\x90"),
              kIsolateStart + QStringLiteral("a<U+2066>b<U+2069>c<U+200F>") + QChar(0x05D0) + kIsolateEnd);
}

TEST(ShownTextTest, AHostilePackageIsReviewedInstalledAndDrawnWithBoundedTexts) {
    ViewFixture fixture;
    zand::ModulePackage package = cardPackage("zq.kyro.huge");
    package.name = kOneHugeGrapheme;
    package.summary = "\xE2\x80\xAE"
                      "evil";
    ASSERT_NO_THROW(package.validate()) << "the package rules count graphemes, and this is one";

    ModuleReviewSheet review(package, nullptr);
    review.show();
    QStringList texts;
    for (const QLabel* label : review.findChildren<QLabel*>()) {
        EXPECT_LE(utf8Size(label->text()), ShownText::byteBudget + 8);
        texts.append(label->text());
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("<U+202E>evil"))) << texts.join('|').toStdString();
    (void)review.grab();

    fixture.install(package);
    ASSERT_EQ(fixture.modules.modules().size(), 1u);
    ModuleCardView card(fixture.modules, QStringLiteral("zq.kyro.huge"), true);
    card.resize(480, 600);
    card.show();
    bool nameShown = false;
    for (const QLabel* label : card.findChildren<QLabel*>()) {
        EXPECT_LE(utf8Size(label->text()), ShownText::byteBudget + 8);
        nameShown |= label->text().startsWith(kIsolateStart + QLatin1Char('a'));
    }
    EXPECT_TRUE(nameShown);
    (void)card.grab();
}
