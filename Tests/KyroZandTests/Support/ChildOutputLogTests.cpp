// A child's standard error in its private log: drained from a real pipe into a 0600
// file in a 0700 folder, the last 64 KiB kept across a rotation, and never written
// through a link.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "Support/ChildOutputLog.h"

namespace kyrozand {
namespace {

// Links are not followed. A missing file gives 0, which matches none of the modes expected below.
mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A file that can't be opened reads as empty, so an emptiness check alone does not prove that the
// file exists.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Numbered lines, so what is kept shows which part of the stream it was.
std::string lines(int from, int to) {
    std::string text;
    for (int i = from; i < to; ++i)
        text += "line " + std::to_string(i) + "\n";
    return text;
}

TEST(ChildOutputLog, KeepsTheLastSixtyFourKibibytesOfAPipeInAPrivateFile) {
    QTemporaryDir state;
    // Has to be set before the folder is asked for, so that the log lands in the temporary folder.
    qputenv("XDG_STATE_HOME", state.path().toUtf8());
    const QString path = ChildOutputLog::folder() + QStringLiteral("/plugin-com.example.log");
    EXPECT_EQ(ChildOutputLog::pluginFile("com.example"), path);
    EXPECT_EQ(ChildOutputLog::pluginFile("../x"), std::nullopt);

    auto log = ChildOutputLog::start(path);
    ASSERT_NE(log, nullptr);
    // The copy stands in for the descriptor a child process would inherit. The log's own write end
    // is closed next, because a pipe reports its end only once every write descriptor is closed.
    const int childEnd = ::dup(log->childEnd());
    log->closeChildEnd();
    const std::string written = lines(0, 20000); // about 220 KiB, several rotations
    // The stream is larger than a pipe's usual buffer and nothing here reads it, so this loop can
    // finish only if the log drains the pipe meanwhile.
    for (std::size_t at = 0; at < written.size(); at += 1000)
        ASSERT_EQ(::write(childEnd, written.data() + at, std::min<std::size_t>(1000, written.size() - at)),
                  static_cast<ssize_t>(std::min<std::size_t>(1000, written.size() - at)));
    ::close(childEnd);
    ASSERT_TRUE(log->waitForEnd(std::chrono::seconds(10)));
    EXPECT_EQ(log->bytes(), written.size());

    const QByteArray newest = contents(path);
    const QByteArray older = contents(path + QStringLiteral(".1"));
    EXPECT_LE(newest.size(), static_cast<qsizetype>(ChildOutputLog::keptBytes));
    EXPECT_LE(older.size(), static_cast<qsizetype>(ChildOutputLog::keptBytes));
    // The rotated file holds the earlier bytes, so it goes first. A gap or an overlap between the
    // two files would break the comparison with the end of the stream.
    const QByteArray kept = older + newest;
    // Each file stays within the limit, yet together they hold at least that much: rotating never
    // leaves less than the promised amount.
    EXPECT_GE(kept.size(), static_cast<qsizetype>(ChildOutputLog::keptBytes));
    EXPECT_TRUE(QByteArray::fromStdString(written).endsWith(kept)) << "the kept bytes are the stream's last";
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(path + QStringLiteral(".1")), 0600u);
    EXPECT_EQ(modeOf(ChildOutputLog::folder()), 0700u);
    qunsetenv("XDG_STATE_HOME");
}

TEST(ChildOutputLog, NeverWritesThroughALink) {
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", state.path().toUtf8());
    const QString target = state.filePath(QStringLiteral("elsewhere"));
    // Creates an empty file; the temporary QFile closes it at once.
    QFile(target).open(QIODevice::WriteOnly);
    // Made by hand, so that the link can be in place before the first append.
    ASSERT_TRUE(QDir().mkpath(ChildOutputLog::folder()));
    const QString path = ChildOutputLog::runnerFile();
    ASSERT_TRUE(QFile::link(target, path));
    EXPECT_FALSE(ChildOutputLog::append(path, "report\n"));
    // A false result is not enough: the link's target must also be untouched.
    EXPECT_TRUE(contents(target).isEmpty());
    qunsetenv("XDG_STATE_HOME");
}

} // namespace
} // namespace kyrozand
