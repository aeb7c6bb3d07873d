// Bounded reads and atomic replacement, on a real temporary folder.

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zand/FileStore.h"

using namespace zand;
namespace fs = std::filesystem;
using Status = files::ReadResult::Status;

namespace {

// Gives each test an empty folder of its own, a way to place files in it and a sorted listing. The
// listing is how the failure tests prove that no temporary file stayed behind.
class FileStoreFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/zand-files-XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        base = templ;
    }
    void TearDown() override { fs::remove_all(base); }

    fs::path put(const std::string& name, const std::string& bytes) const {
        // The stream is a temporary, destroyed at the end of this statement, so the bytes are
        // flushed and the file closed before the path is returned.
        std::ofstream(base / name, std::ios::binary) << bytes;
        return base / name;
    }
    [[nodiscard]] std::vector<std::string> names() const {
        std::vector<std::string> all;
        for (const auto& entry : fs::directory_iterator(base))
            all.push_back(entry.path().filename().string());
        // directory_iterator gives no fixed order, and the tests compare whole lists. Folders are
        // not entered: `taken/child` shows up just as `taken`.
        std::sort(all.begin(), all.end());
        return all;
    }

    fs::path base;
};

// Returns the permission bits together with setuid, setgid and sticky, so a stray special bit
// fails the comparison too. The file type is masked away.
unsigned modeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

} // namespace

TEST_F(FileStoreFolder, ReadsUpToTheLimitAndRefusesWhatIsNotAPlainFile) {
    put("five", "12345");
    put("empty", "");
    ASSERT_EQ(::mkfifo((base / "fifo").c_str(), 0600), 0);
    // Larger than one read takes, and not a whole number of pages: every byte in its
    // place, none twice.
    std::string large(3 * 1024 * 1024 + 17, '\0');
    // The i / 4093 term shifts the alphabet by one more letter every 4093 bytes, so the pattern
    // does not line up with pages. Data misplaced by 4096 bytes is off by 15 or 16 letters (4096 %
    // 26 is 14, plus 1 or 2) and cannot match by chance.
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>('a' + (i / 4093 + i) % 26);
    put("large", large);

    struct Case {
        const char* name;
        std::uintmax_t limit;
        Status status;
        std::string bytes;
    };
    // The limit is inclusive: five bytes load with a limit of 5 and are too large with 4. An empty
    // file loads even with a limit of 0.
    for (const auto& c : std::initializer_list<Case>{
             {"five", 5, Status::loaded, "12345"},
             {"five", 4, Status::tooLarge, ""},
             {"five", 0, Status::tooLarge, ""},
             {"empty", 0, Status::loaded, ""},
             {"large", large.size(), Status::loaded, large},
             {"large", large.size() - 1, Status::tooLarge, ""},
             {"none", 10, Status::missing, ""},
             {".", 10, Status::failed, ""},
             // Opening a FIFO for reading would wait for a writer forever.
             {"fifo", 10, Status::failed, ""},
         }) {
        const auto read = files::readBounded(base / c.name, c.limit);
        EXPECT_EQ(read.status, c.status) << c.name << " limit " << c.limit;
        // Compared inside EXPECT_TRUE so that a mismatch prints a byte count instead of two texts
        // of three megabytes.
        EXPECT_TRUE(read.bytes == c.bytes) << c.name << ": " << read.bytes.size() << " bytes read";
        if (c.status == Status::tooLarge) {
            EXPECT_EQ(read.reason, "larger than " + std::to_string(c.limit) + " bytes");
        }
        // Missing and failed reads must carry an error code; for a file that is too large the test
        // looks at the reason, which names the limit and not the file's size.
        if (c.status == Status::failed || c.status == Status::missing) {
            EXPECT_TRUE(read.error) << c.name;
        }
    }
    EXPECT_EQ(files::readBounded(base / ".", 10).reason, "not a regular file");
}

TEST_F(FileStoreFolder, ReplacesWholeFilesInNewPrivateFolders) {
    // Neither `a` nor `b` exists yet, so the first write has to create both levels.
    const fs::path target = base / "a" / "b" / "store.json";
    // The result is an optional failure: no value means the write succeeded.
    ASSERT_FALSE(files::writeAtomically(target, "first").has_value());
    ASSERT_FALSE(files::writeAtomically(target, "second, longer", 0644).has_value());

    EXPECT_EQ(files::readBounded(target, 100).bytes, "second, longer");
    // The mode passed with the second write counts, not the one the replaced file had.
    EXPECT_EQ(modeOf(target), 0644u);
    EXPECT_EQ(modeOf(base / "a"), 0700u);
    EXPECT_EQ(modeOf(base / "a" / "b"), 0700u);
    // No temporary file is left beside the target.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(base / "a" / "b"))
        ++entries;
    EXPECT_EQ(entries, 1u);
    // Replaced without waiting for the disk: the same file for every reader.
    ASSERT_FALSE(files::writeAtomically(target, "third", 0600, files::Durability::replaced).has_value());
    EXPECT_EQ(files::readBounded(target, 100).bytes, "third");
    EXPECT_EQ(modeOf(target), 0600u);

    // An existing folder keeps its own mode.
    fs::permissions(base, fs::perms(0755));
    ASSERT_FALSE(files::writeAtomically(base / "top.json", "x").has_value());
    EXPECT_EQ(modeOf(base), 0755u);
    // With no mode passed, the new file is readable and writable by its owner alone.
    EXPECT_EQ(modeOf(base / "top.json"), 0600u);
}

TEST_F(FileStoreFolder, AFailedWriteLeavesTheTargetAndNoTemporaryFile) {
    put("blocker", "kept");
    // `blocker` is a file, so it cannot serve as the parent folder. The failure must name that
    // parent, not the target, and carry the system's own error.
    const auto noFolder = files::writeAtomically(base / "blocker" / "inner.json", "x");
    ASSERT_TRUE(noFolder.has_value());
    EXPECT_EQ(noFolder->step, files::WriteFailure::Step::createFolder);
    EXPECT_EQ(noFolder->error, std::make_error_code(std::errc::not_a_directory));
    EXPECT_EQ(noFolder->describe(), "Could not create the folder " + (base / "blocker").string() + ": " +
                                        std::make_error_code(std::errc::not_a_directory).message());

    // The target is a folder: the rename fails after the temporary file was written.
    fs::create_directory(base / "taken");
    put("taken/child", "");
    const auto replaced = files::writeAtomically(base / "taken", "x");
    ASSERT_TRUE(replaced.has_value());
    EXPECT_EQ(replaced->step, files::WriteFailure::Step::replace);
    // Just the two entries made by the test are left, so the temporary file was removed after the
    // failed rename.
    EXPECT_EQ(names(), (std::vector<std::string>{"blocker", "taken"}));
    EXPECT_EQ(files::readBounded(base / "blocker", 10).bytes, "kept");
}

TEST_F(FileStoreFolder, AWrittenFileKeptOpenReadsItsOwnBytesAfterItsNameWentToAnother) {
    const fs::path target = base / "store.json";
    std::shared_ptr<const files::OpenFile> written;
    // A content callback hands its bytes to `put` in as many pieces as it likes and returns
    // nothing on success, or a sentence saying why it could not go on.
    const auto contents = [](const std::function<bool(std::string_view)>& put) -> std::optional<std::string> {
        put("[\"first\",");
        put("\"second\"]");
        return std::nullopt;
    };
    // The last argument receives the written file, still open, so it can be read later without
    // going through its name.
    ASSERT_FALSE(files::writeAtomically(target, contents, 0600, files::Durability::synced, &written));
    ASSERT_TRUE(written);
    // Someone else's atomic replace gives the name to another file.
    put("other", "[]");
    fs::rename(base / "other", target);
    std::string bytes(8, '\0');
    // The file holds 18 bytes, nine from each piece. Eight bytes from offset 1 are `"first",`,
    // which proves the handle still reads the old file although the name now leads to `[]`.
    const auto read = written->readAt(1, bytes.data(), bytes.size());
    EXPECT_FALSE(read.error);
    EXPECT_EQ(bytes.substr(0, read.count), "\"first\",");
    // Past the end the count tells how much there was.
    EXPECT_EQ(written->readAt(17, bytes.data(), bytes.size()).count, 1u);

    // A file read and kept open is the same.
    const auto loaded = files::readBounded(target, 100, files::KeepOpen::yes);
    ASSERT_EQ(loaded.status, Status::loaded);
    ASSERT_TRUE(loaded.file);
    EXPECT_FALSE(files::readBounded(target, 100).file) << "kept open only when asked";
    // Removing the name does not remove the data while a handle is open, so the read below still
    // succeeds.
    fs::remove(target);
    EXPECT_EQ(loaded.file->readAt(0, bytes.data(), 2).count, 2u);
    EXPECT_EQ(bytes.substr(0, 2), "[]");
}

TEST_F(FileStoreFolder, AWriterThatCannotReadItsSourceLeavesTheTargetAsItWas) {
    const fs::path target = put("store.json", "old");
    std::shared_ptr<const files::OpenFile> written;
    const auto failure = files::writeAtomically(
        target,
        [](const std::function<bool(std::string_view)>& put) -> std::optional<std::string> {
            // These bytes are handed over before the source fails, so a writer working directly on
            // the target would already have damaged it.
            put("half of it");
            return std::string("The saved copy could not be read back.");
        },
        0600, files::Durability::synced, &written);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->step, files::WriteFailure::Step::source);
    // The callback's sentence comes back as it is, without a prefix such as the one a folder
    // failure gets.
    EXPECT_EQ(failure->describe(), "The saved copy could not be read back.");
    // No handle is given out on failure, so a caller cannot go on reading half a file.
    EXPECT_FALSE(written);
    EXPECT_EQ(files::readBounded(target, 100).bytes, "old");
    EXPECT_EQ(names(), std::vector<std::string>{"store.json"}) << "no temporary file is left";
}
