/*
 * Checks how a plugin identity becomes a private storage folder below XDG_DATA_HOME. The fixture
 * makes a fresh temporary root for each test and points the variable into it before the test body
 * runs, so the expected paths can be built from that root. Afterwards it puts the old value back
 * and removes the tree, which keeps one test's folders out of the next.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "ZandTestSupport.h"
#include "zand/kit/PluginStorage.h"

using namespace zand;
using zand::testing::problemOf;
using zand::testing::repeated;

namespace {

class PluginStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so the path has to sit in a mutable
        // string, and `pattern` is the real folder name only after the call.
        std::string pattern = std::filesystem::temp_directory_path() / "kit-storage-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        const char* old = std::getenv("XDG_DATA_HOME");
        // The value is copied because the setenv below may invalidate the pointer getenv gave. An
        // empty optional means the variable was unset, which TearDown restores differently from an
        // empty value.
        previous = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    }
    void TearDown() override {
        if (previous)
            ::setenv("XDG_DATA_HOME", previous->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        std::filesystem::remove_all(root);
    }

    std::filesystem::path root;
    std::optional<std::string> previous;
};

} // namespace

TEST_F(PluginStorageTest, IdentityRule) {
    // Two characters plus 98 make 100, the longest identity accepted; the table's last case adds
    // one more and is refused.
    const std::string longest = "a." + repeated("b", 98);
    struct Case {
        std::string id;
        bool accepted;
    } cases[] = {
        {"demo.notes", true},    {"demo.notes-2", true},  {"ab.cd.ef", true},     {"Demo.notes", false},
        {"demo", false},         {"demo.2notes", false},  {"demo..notes", false}, {"demo.notes.", false},
        {"demo_notes.x", false}, {"demo.notes\n", false}, {longest, true},        {longest + "c", false},
    };
    for (const auto& c : cases) {
        const auto problem = problemOf([&] { (void)PluginStorage::directory(c.id); });
        EXPECT_EQ(problem, c.accepted ? "" : "Invalid plugin storage identity.") << c.id;
        // A refused identity must also leave no folder behind.
        EXPECT_EQ(std::filesystem::exists(root / "data" / "KyroZandPlugins" / c.id), c.accepted) << c.id;
    }
}

TEST_F(PluginStorageTest, CreatesAPrivateFolderOnceAndReturnsItAgain) {
    const auto first = PluginStorage::directory("demo.notes");
    EXPECT_EQ(first, root / "data" / "KyroZandPlugins" / "demo.notes");
    struct stat info {};
    ASSERT_EQ(::stat(first.c_str(), &info), 0);
    // st_mode carries the file type as well, so the mask leaves just the permission bits to
    // compare.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(first.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // This marker would vanish if the second call emptied or recreated the folder.
    std::filesystem::create_directories(first / "kept");
    EXPECT_EQ(PluginStorage::directory("demo.notes"), first);
    EXPECT_TRUE(std::filesystem::exists(first / "kept"));
}

TEST_F(PluginStorageTest, AFileInTheWayIsTheFileSystemsError) {
    std::filesystem::create_directories(root / "data");
    // A plain file takes the name of the parent folder. The identity itself is valid, so the error
    // has to be the file system's and not the identity sentence.
    std::ofstream(root / "data" / "KyroZandPlugins") << "x";
    EXPECT_THROW((void)PluginStorage::directory("demo.notes"), std::filesystem::filesystem_error);
}
