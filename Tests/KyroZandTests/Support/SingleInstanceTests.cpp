// One KyroZand per profile, reached by a later start through the instance's socket,
// whatever else connects to that socket; and the saves that must land when the process
// has no descriptor left.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../Shell/ShellTestSupport.h"
#include "Support/AtomicFile.h"
#include "Support/BackgroundWriter.h"
#include "Support/DescriptorReserve.h"
#include "Support/SingleInstance.h"

namespace kyrozand {
namespace {

using testing::waitUntil;

// A profile of its own: the data and settings folders under a temporary home.
class InstanceProfile {
public:
    InstanceProfile() {
        qputenv("XDG_DATA_HOME", QFile::encodeName(home_.filePath(QStringLiteral("data"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home_.filePath(QStringLiteral("config"))));
    }
    [[nodiscard]] QByteArray socketPath() const {
        return QFile::encodeName(home_.filePath(QStringLiteral("data/KyroZand/")) +
                                 SingleInstance::socketName);
    }

private:
    QTemporaryDir home_;
};

int connectTo(const QByteArray& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Another program of the account connects as fast as it can and sends nothing, holding
// a few hundred connections at a time.
class SilentFlood {
public:
    explicit SilentFlood(QByteArray path)
        : thread_([this, path = std::move(path)] {
              std::deque<int> held;
              while (!stop_) {
                  const int fd = connectTo(path);
                  if (fd >= 0) {
                      held.push_back(fd);
                      ++made_;
                  }
                  if (held.size() > 300 || (fd < 0 && errno == EMFILE && !held.empty())) {
                      ::close(held.front());
                      held.pop_front();
                  }
              }
              for (const int fd : held)
                  ::close(fd);
          }) {}
    ~SilentFlood() {
        stop_ = true;
        thread_.join();
    }
    SilentFlood(const SilentFlood&) = delete;
    SilentFlood& operator=(const SilentFlood&) = delete;
    [[nodiscard]] int made() const { return made_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> made_{0};
    std::thread thread_;
};

// A caller that says nothing is let go after its deadline; a flood of them holds no
// more than the cap at once, and a later start that comes in the middle of the flood
// is heard and answered, once.
TEST(SingleInstance, AFloodOfSilentCallersLeavesALaterStartAnswered) {
    const InstanceProfile profile;
    SingleInstance running;
    ASSERT_TRUE(running.acquire());
    ASSERT_TRUE(running.serve().isEmpty());
    int requests = 0;
    QObject::connect(&running, &SingleInstance::openHereRequested, [&] { ++requests; });
    int mostHeard = 0;
    const auto heard = [&] {
        mostHeard = std::max(mostHeard, running.heardCallers());
        return true;
    };

    const int silent = connectTo(profile.socketPath());
    ASSERT_GE(silent, 0);
    EXPECT_TRUE(waitUntil([&] {
        heard();
        char byte = 0;
        return ::recv(silent, &byte, 1, MSG_DONTWAIT) == 0;
    })) << "a caller that said nothing was never let go";
    ::close(silent);
    EXPECT_EQ(running.heardCallers(), 0);

    SilentFlood flood(profile.socketPath());
    ASSERT_TRUE(waitUntil([&] { return heard() && flood.made() > 20 * SingleInstance::mostCallers; }))
        << "the flood never got going";
    std::atomic<bool> asked{false};
    QString problem = QStringLiteral("not asked");
    std::thread later([&] {
        SingleInstance second;
        if (second.acquire())
            problem = QStringLiteral("the later start took the lock");
        else
            problem = second.askRunningInstanceToOpenHere(
                static_cast<int>(std::max<long long>(1000, zand::testing::entryTimeLeft().count() - 2000)));
        asked = true;
    });
    const bool answered = waitUntil([&] { return heard() && asked; });
    later.join();
    ASSERT_TRUE(answered);
    EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
    EXPECT_EQ(requests, 1);
    EXPECT_LE(mostHeard, SingleInstance::mostCallers);
    EXPECT_EQ(mostHeard, SingleInstance::mostCallers) << "the flood never filled the room it has";
}

// In a child of this process: the descriptors it may have all taken (the reserve's too,
// as another save at the same moment takes them, when `reserveInUse`), then `body`. The
// child's end: 0 when every step of `body` went as it should, else the failed step.
int withEveryDescriptorTaken(bool reserveInUse,
                             const std::function<int(const std::function<void()>& free)>& body) {
    const pid_t child = ::fork();
    if (child != 0) {
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
    }
    // A little above the highest descriptor open now: few to fill.
    int highest = 0;
    for (const QString& name : QDir(QStringLiteral("/proc/self/fd"))
                                   .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        highest = std::max(highest, name.toInt());
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(highest) + 32;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        ::_exit(90);
    if (reserveInUse)
        DescriptorReserve::letGo();
    std::vector<int> taken;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        taken.push_back(fd);
    if (errno != EMFILE)
        ::_exit(91);
    ::_exit(body([&] {
        for (const int fd : taken)
            ::close(fd);
        taken.clear();
    }));
}

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// With every descriptor in use, a save lands through the reserve, and the reserve is
// whole again afterwards. A save that finds the reserve already gone is told as short
// of descriptors, and its writer makes it again once descriptors are free.
TEST(DescriptorShortage, ASaveLandsOrIsMadeAgainOnceDescriptorsAreFree) {
    QTemporaryDir folder;
    const QString notes = folder.filePath(QStringLiteral("notes.json"));
    const QString settings = folder.filePath(QStringLiteral("defaults.json"));
    DescriptorReserve::take();
    ASSERT_EQ(DescriptorReserve::held(), DescriptorReserve::size);

    EXPECT_EQ(withEveryDescriptorTaken(false,
                                       [&](const auto&) {
                                           if (AtomicFile::write(notes, QByteArrayLiteral("landed")))
                                               return 1;
                                           if (DescriptorReserve::held() != DescriptorReserve::size)
                                               return 2;
                                           return 0;
                                       }),
              0);
    EXPECT_EQ(contents(notes), QByteArrayLiteral("landed"));

    EXPECT_EQ(
        withEveryDescriptorTaken(
            true,
            [&](const std::function<void()>& free) {
                std::vector<BackgroundWriter::Outcome> outcomes;
                BackgroundWriter writer(
                    QStringLiteral("the settings"),
                    [&] {
                        return std::optional<BackgroundWriter::Copy>(BackgroundWriter::Copy{
                            [&] { return AtomicFile::write(settings, QByteArrayLiteral("made again")); }, 1});
                    },
                    [&](const BackgroundWriter::Outcome& outcome) { outcomes.push_back(outcome); });
                writer.writeLater();
                if (!waitUntil([&] { return !outcomes.empty(); }))
                    return 3;
                if (!outcomes.front().error || !outcomes.front().shortOfDescriptors)
                    return 4;
                free();
                if (!waitUntil([&] { return !outcomes.back().error; }))
                    return 5;
                return 0;
            }),
        0);
    EXPECT_EQ(contents(settings), QByteArrayLiteral("made again"));
}

} // namespace
} // namespace kyrozand
