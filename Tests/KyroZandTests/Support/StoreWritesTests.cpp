// The stores that write after every change (settings, notes, to-dos) write on a thread
// of their own: a quit right after a burst of changes leaves the newest on disk, and a
// thread that cannot start leaves the write to the main thread.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Features/Notes/NotesStore.h"
#include "Features/Todos/TodosStore.h"
#include "Shell/ShellTestSupport.h"
#include "Support/FileNotice.h"
#include "Support/LogCapture.h"
#include "Support/OwnThreadCap.h"
#include "Support/UserDefaults.h"
#include "Support/WriteGate.h"
#include "zand/Json.h"

// A namespace of its own: the test files are compiled together.
namespace kyrozand::storewrites {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The number `pick` finds in the store's file at `path`; none while the file is not whole.
template <typename Pick>
std::optional<int> numberIn(const QString& path, Pick pick) {
    try {
        return pick(zand::json::parse(readAll(path).toStdString()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// One store of the program's kind, seen through what every store has: a change that
// carries a number, the quit's own save, and the number in its file.
class Subject {
public:
    virtual ~Subject() = default;
    virtual void change(int n) = 0;
    virtual void quit() = 0;
    [[nodiscard]] virtual std::optional<int> onDisk() const = 0;
    [[nodiscard]] virtual bool writing() const = 0;
    virtual void beforeEachWrite(std::function<void()> hook) = 0;
    // What the user is told about saving; empty when all is well.
    [[nodiscard]] virtual QString problem() const = 0;
};

// The notes and the to-dos: a store (`Derived::store_`) that tells its trouble in a notice.
template <typename Derived>
class NoticeSubject : public Subject {
public:
    bool writing() const override { return self().store_.writing(); }
    QString problem() const override { return self().store_.notice().text(); }
    void beforeEachWrite(std::function<void()> hook) override {
        static_cast<Derived&>(*this).store_.setBeforeBackgroundWrite(std::move(hook));
    }

private:
    const Derived& self() const { return static_cast<const Derived&>(*this); }
};

class SettingsSubject final : public Subject {
public:
    explicit SettingsSubject(const QString& folder)
        : path_(folder + QStringLiteral("/KyroZand/defaults.json")),
          d_(std::make_unique<UserDefaults>(path_, nullptr, UserDefaults::Threading::background)) {}
    void change(int n) override {
        d_->setInteger(QStringLiteral("n"), n);
        // The end of the turn, where the write is asked for.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    }
    // The defaults' last write is the one their end makes.
    void quit() override { d_.reset(); }
    std::optional<int> onDisk() const override {
        UserDefaults read(path_);
        return read.integer(QStringLiteral("n"));
    }
    bool writing() const override { return d_->writing(); }
    QString problem() const override { return d_->problem(); }
    void beforeEachWrite(std::function<void()> hook) override {
        d_->setBeforeBackgroundWrite(std::move(hook));
    }

private:
    QString path_;
    std::unique_ptr<UserDefaults> d_;
};

class NotesSubject final : public NoticeSubject<NotesSubject> {
public:
    explicit NotesSubject(const QString& folder)
        : path_(folder + QStringLiteral("/KyroZand/notes.json")),
          store_(path_, scheduler_, {}, nullptr, NotesStore::Threading::background) {
        if (!waitUntil([&] { return !store_.loading(); }))
            ADD_FAILURE() << "the notes file was never read";
        id_ = store_.createNote(QString()).id;
    }
    void change(int n) override {
        store_.updateText(QString::number(n), id_);
        // The quiet time after typing, when the save falls due.
        scheduler_.advance(NotesStore::kSaveDelay);
    }
    void quit() override { store_.saveAtQuit(); }
    std::optional<int> onDisk() const override {
        return numberIn(path_, [](const auto& document) -> std::optional<int> {
            return std::stoi(document.at("notes").at(0).at("text").template get<std::string>());
        });
    }

private:
    friend NoticeSubject;
    QString path_;
    testing::ManualScheduler scheduler_;
    NotesStore store_;
    zand::Uuid id_;
};

class TodosSubject final : public NoticeSubject<TodosSubject> {
public:
    explicit TodosSubject(const QString& folder)
        : path_(folder + QStringLiteral("/KyroZand/todos.json")),
          defaults_(folder + QStringLiteral("/KyroZand/defaults.json")),
          store_(path_, defaults_, &zand::Date::now, nullptr, TodosStore::Threading::background) {
        if (!waitUntil([&] { return !store_.loading(); }))
            ADD_FAILURE() << "the to-do file was never read";
    }
    // The newest to-do's title is the number.
    void change(int n) override { store_.add(QString::number(n)); }
    void quit() override { store_.saveAtQuit(); }
    std::optional<int> onDisk() const override {
        return numberIn(path_, [](const auto& document) -> std::optional<int> {
            const auto& active = document.at("active");
            if (active.empty())
                return std::nullopt;
            return std::stoi(active.back().at("title").template get<std::string>());
        });
    }

private:
    friend NoticeSubject;
    QString path_;
    UserDefaults defaults_;
    TodosStore store_;
};

struct StoreCase {
    const char* name;
    std::function<std::unique_ptr<Subject>(const QString& folder)> make;
};

const StoreCase kStores[] = {
    {"settings", [](const QString& folder) { return std::make_unique<SettingsSubject>(folder); }},
    {"notes", [](const QString& folder) { return std::make_unique<NotesSubject>(folder); }},
    {"todos", [](const QString& folder) { return std::make_unique<TodosSubject>(folder); }},
};

class StoreWrites : public ::testing::TestWithParam<StoreCase> {
protected:
    QTemporaryDir dir;
};

// A quit right after a burst of changes, while the store's write is held on a slow disk,
// leaves the newest change on disk; the held older copy, let go afterwards, never lands
// over it.
TEST_P(StoreWrites, AQuitRightAfterABurstLeavesTheNewestOnDisk) {
    auto gate = std::make_shared<testing::WriteGate>();
    std::unique_ptr<Subject> store = GetParam().make(dir.path());
    store->beforeEachWrite([gate] { gate->pass(); });
    store->change(1);
    ASSERT_TRUE(store->writing()) << "the write was not made on a thread of its own";
    for (int n = 2; n <= 50; ++n)
        store->change(n);
    // Only the held thread keeps the gate from here.
    store->beforeEachWrite({});
    store->quit();
    EXPECT_EQ(store->onDisk(), 50);
    gate->release();
    // The held thread ends with its copy of the hook.
    ASSERT_TRUE(waitUntil([&] { return gate.use_count() == 1; })) << "the writing thread never ended";
    EXPECT_EQ(store->onDisk(), 50) << "the older copy was written over the newest";
    EXPECT_FALSE(gate->onMainThread);
}

// The last write at quit fails (the folder cannot be made): an older copy held on its
// thread, let go once the folder could be made again, is still never written after it,
// so no write runs on while the process ends.
TEST_P(StoreWrites, AnOlderCopyNeverLandsAfterAFailedLastWrite) {
    auto gate = std::make_shared<testing::WriteGate>();
    std::unique_ptr<Subject> store = GetParam().make(dir.path());
    const QString folder = dir.filePath(QStringLiteral("KyroZand"));
    ASSERT_TRUE(QDir(folder).removeRecursively());
    store->beforeEachWrite([gate] { gate->pass(); });
    store->change(1);
    ASSERT_TRUE(store->writing());
    store->change(2);
    store->beforeEachWrite({});
    {
        QFile inTheWay(folder);
        ASSERT_TRUE(inTheWay.open(QIODevice::WriteOnly));
    }
    store->quit();
    ASSERT_TRUE(QFile::remove(folder));
    gate->release();
    ASSERT_TRUE(waitUntil([&] { return gate.use_count() == 1; })) << "the writing thread never ended";
    EXPECT_EQ(store->onDisk(), std::nullopt) << "the older copy was written after the last write";
}

// With no thread to be had (the user's thread limit), the change is written at once on
// the main thread, and the log says why; with threads again, writes leave it again.
TEST_P(StoreWrites, WithoutAThreadTheWriteIsMadeAtOnce) {
    std::unique_ptr<Subject> store = GetParam().make(dir.path());
    LogCapture log;
    {
        testing::OwnThreadCap cap;
        if (!cap.capped())
            GTEST_SKIP() << "no pids cgroup can be made here";
        store->change(7);
        EXPECT_FALSE(store->writing());
        EXPECT_EQ(store->onDisk(), 7);
    }
    EXPECT_TRUE(LogCapture::taken()
                    .join(QLatin1Char('\n'))
                    .contains(QStringLiteral("could not start a thread to save")))
        << LogCapture::taken().join(QLatin1Char('\n')).toStdString();
    store->change(8);
    EXPECT_TRUE(store->writing());
    ASSERT_TRUE(waitUntil([&] { return !store->writing(); })) << "the write never ended";
    EXPECT_EQ(store->onDisk(), 8);
}

// A write that fails on its thread is told as one made on the main thread was, and the
// next one that lands takes the report back.
TEST_P(StoreWrites, AFailedWriteIsToldAndTheNextOneThatLandsClearsIt) {
    std::unique_ptr<Subject> store = GetParam().make(dir.path());
    // A regular file where the store's folder belongs, put there after the start.
    const QString folder = dir.filePath(QStringLiteral("KyroZand"));
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QFile inTheWay(folder);
    ASSERT_TRUE(inTheWay.open(QIODevice::WriteOnly));
    inTheWay.close();
    store->change(1);
    ASSERT_TRUE(waitUntil([&] { return !store->writing(); })) << "the write never ended";
    EXPECT_TRUE(store->problem().contains(QStringLiteral("could not save")))
        << store->problem().toStdString();

    ASSERT_TRUE(QFile::remove(folder));
    store->change(2);
    ASSERT_TRUE(waitUntil([&] { return !store->writing(); })) << "the write never ended";
    EXPECT_TRUE(store->problem().isEmpty()) << store->problem().toStdString();
    EXPECT_EQ(store->onDisk(), 2);
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreWrites, ::testing::ValuesIn(kStores),
                         [](const ::testing::TestParamInfo<StoreCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace kyrozand::storewrites
