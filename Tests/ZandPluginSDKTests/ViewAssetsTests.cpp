/*
 * Checks how a requested asset path is turned into a file below a view folder, and when that is
 * refused. The first two tests exercise the path rule and the type table without touching the
 * disk. The others use a fixture that builds a small folder tree per test and removes it
 * afterwards, with one file placed outside the view root as a target for escapes. Refusals by rule
 * arrive as a problem with a fixed sentence, while missing files and folders arrive as file system
 * errors, and the tests keep the two apart.
 */
#include <fstream>
#include <functional>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zand/ModuleProblem.h"
#include "zand/ViewAssets.h"
#include "ZandTestSupport.h"

using namespace zand;
using zand::testing::problemOf;
namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path& p, std::size_t size, char fill = 'x') {
    fs::create_directories(p.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // full size is on disk when the function returns. Opening it this way also empties an existing
    // file, which lets a test rewrite one at a new size.
    std::ofstream(p, std::ios::binary) << std::string(size, fill);
}

// A plugin's view folder in a private temporary folder.
class ViewFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char templ[] = "/tmp/zand-view-XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        base = templ;
        root = base / "Views";
        writeFile(root / "index.html", 10);
        writeFile(root / "assets" / "app.js", 20);
        writeFile(root / "outside.png", 1);
        writeFile(base / "secret.png", 5);
    }
    // remove_all deletes a symlink itself and does not follow it, so the links made by the tests
    // do not lead it out of base.
    void TearDown() override { fs::remove_all(base); }

    fs::path base, root;
};

} // namespace

TEST(PluginViewResourcesPath, Rule) {
    for (const char* good : {"index.html", "assets/app.js", "fonts/Inter_var.woff2", "a.b-c_d", "a.", "_x"})
        EXPECT_TRUE(PluginViewResources::validPath(good)) << good;
    for (const char* bad : {"", "/index.html", "assets/", "a//b", "./a", "a/../b", ".hidden", "-x", "a b",
                            "caf\xC3\xA9", "a\\b", "index.html\n", "a%2Fb"})
        EXPECT_FALSE(PluginViewResources::validPath(bad)) << bad;
    EXPECT_TRUE(PluginViewResources::validPath(std::string(240, 'a')));
    EXPECT_FALSE(PluginViewResources::validPath(std::string(241, 'a')));
    // The slash counts towards the limit: 119 + 1 + 120 is exactly 240.
    EXPECT_TRUE(PluginViewResources::validPath(std::string(119, 'a') + "/" + std::string(120, 'b')));
}

TEST(PluginViewResourcesMime, Table) {
    EXPECT_EQ(PluginViewResources::mime("PNG"), "image/png");
    EXPECT_EQ(PluginViewResources::mime("Html"), "text/html");
    EXPECT_EQ(PluginViewResources::mime("js"), "text/javascript");
    EXPECT_EQ(PluginViewResources::mime("jpeg"), "image/jpeg");
    EXPECT_EQ(PluginViewResources::mime("woff2"), "font/woff2");
    EXPECT_FALSE(PluginViewResources::mime("txt"));
    EXPECT_FALSE(PluginViewResources::mime(""));
    EXPECT_EQ(PluginViewResources::scheme, "zand-view");
}

TEST_F(ViewFolder, FindsFilesInside) {
    EXPECT_EQ(PluginViewResources::file("index.html", root), fs::canonical(root) / "index.html");
    // The root is given with a trailing dot, yet the result is the canonical path without it.
    EXPECT_EQ(PluginViewResources::file("assets/app.js", root / "."),
              fs::canonical(root) / "assets" / "app.js");
    auto asset = PluginViewResources::read("assets/app.js", root);
    EXPECT_EQ(asset.data, std::string(20, 'x'));
    EXPECT_EQ(asset.file, fs::canonical(root) / "assets" / "app.js");
    // A root below a linked folder is fine: only the root itself and what is below it count.
    fs::create_directory_symlink(base, base.parent_path() / (base.filename().string() + "-link"));
    const fs::path linkedBase = base.parent_path() / (base.filename().string() + "-link");
    EXPECT_EQ(PluginViewResources::file("index.html", linkedBase / "Views"),
              fs::canonical(root) / "index.html");
    // This link sits beside base and not in it, so TearDown would leave it behind. remove takes
    // away the link and leaves the folder it points to.
    fs::remove(linkedBase);
}

TEST_F(ViewFolder, RefusesLinksAnywhere) {
    fs::create_directory_symlink(root, base / "RootLink");
    EXPECT_EQ(problemOf([&] { (void)PluginViewResources::file("index.html", base / "RootLink"); }),
              "View root cannot be a symlink.");
    // A trailing slash makes the system resolve the link and report the folder behind it, so a
    // plain check of the path as given would miss that the root is a link.
    EXPECT_EQ(problemOf([&] { (void)PluginViewResources::file("index.html", base / "RootLink/"); }),
              "View root cannot be a symlink.");

    // Where a link leads makes no difference: one that stays inside the root is refused like one
    // that leaves it. The third link is a folder in the middle of the path, so checking the last
    // component alone would let linked/app.js through.
    fs::create_symlink(root / "index.html", root / "alias.html"); // pointing inside
    fs::create_symlink(base / "secret.png", root / "secret.png"); // pointing outside
    fs::create_directory_symlink(root / "assets", root / "linked");
    for (const char* path : {"alias.html", "secret.png", "linked/app.js"}) {
        EXPECT_EQ(problemOf([&] { (void)PluginViewResources::file(path, root); }),
                  "View assets cannot contain symlinks.")
            << path;
        EXPECT_EQ(problemOf([&] { (void)PluginViewResources::read(path, root); }),
                  "View assets cannot contain symlinks.")
            << path;
    }
}

TEST_F(ViewFolder, RefusesWhatIsNotAServedRegularFile) {
    const std::string unsupported = "Unsupported or oversized view asset.";
    // A folder whose name ends in a served extension: the name passes the type table, so the kind
    // of file has to be checked as well.
    fs::create_directories(root / "page.html");
    writeFile(root / "readme.txt", 3);
    writeFile(root / "noext", 3);
    // Opening a FIFO for reading normally waits until a writer appears, so read() has to refuse it
    // without getting stuck there.
    ASSERT_EQ(::mkfifo((root / "pipe.js").c_str(), 0600), 0);
    for (const char* path : {"page.html", "readme.txt", "noext", "pipe.js"}) {
        EXPECT_EQ(problemOf([&] { (void)PluginViewResources::file(path, root); }), unsupported) << path;
        EXPECT_EQ(problemOf([&] { (void)PluginViewResources::read(path, root); }), unsupported) << path;
    }

    writeFile(root / "big.png", PluginViewResources::maximumAssetBytes);
    EXPECT_EQ(PluginViewResources::read("big.png", root).data.size(), PluginViewResources::maximumAssetBytes);
    // One byte over the limit is refused, while the exact limit was read in full just above.
    writeFile(root / "big.png", PluginViewResources::maximumAssetBytes + 1);
    EXPECT_EQ(problemOf([&] { (void)PluginViewResources::file("big.png", root); }), unsupported);
    EXPECT_EQ(problemOf([&] { (void)PluginViewResources::read("big.png", root); }), unsupported);
}

TEST_F(ViewFolder, PathAndRootFormAndFileSystemErrors) {
    EXPECT_EQ(problemOf([&] { (void)PluginViewResources::file("../secret.png", root); }),
              "Invalid view asset path.");
    // A relative root is refused with the same sentence as a bad asset path, although the path
    // itself is fine here.
    EXPECT_EQ(problemOf([&] { (void)PluginViewResources::file("index.html", "Views"); }),
              "Invalid view asset path.");
    EXPECT_THROW((void)PluginViewResources::file("missing.html", root), fs::filesystem_error);
    // index.html exists but is a regular file, so it cannot be walked through as a folder; that
    // comes back as a file system error and not as a rule problem.
    EXPECT_THROW((void)PluginViewResources::file("index.html/x.html", root), fs::filesystem_error);
    EXPECT_THROW((void)PluginViewResources::file("index.html", base / "NoSuchRoot"), fs::filesystem_error);
    EXPECT_THROW((void)PluginViewResources::read("missing.html", root), fs::filesystem_error);
    // EXPECT_THROW would check just the type, and the error code matters here: a missing folder in
    // the middle of the path must read as "no such file or directory".
    try {
        (void)PluginViewResources::file("nothing/x.html", root);
        FAIL();
    } catch (const fs::filesystem_error& e) {
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    }
}
