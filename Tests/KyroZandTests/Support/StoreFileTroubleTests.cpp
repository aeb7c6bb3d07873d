// The notes, the to-dos and the Tray tell the user about trouble with their files: a
// damaged file, one that cannot be read at all, and saves that fail. Each is told once
// as a desktop notification and in a line of the feature's own view, and a save that
// works clears the line. A quit after failed saves tries once more and says so.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWidget>

#include <functional>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Features/Notes/NotesStore.h"
#include "Features/Notes/NotesWidgetView.h"
#include "Features/Shelf/ShelfStore.h"
#include "Features/Shelf/ShelfView.h"
#include "Features/Todos/TodosStore.h"
#include "Features/Todos/TodosWidgetView.h"
#include "Shell/ShellTestSupport.h"
#include "Support/FileNotice.h"
#include "Support/FileNoticeBanner.h"
#include "Support/LogCapture.h"
#include "Support/UserDefaults.h"

namespace kyrozand {
namespace {

// One store on a file of its own, reached the same way for all three.
class Store {
public:
    virtual ~Store() = default;
    [[nodiscard]] virtual FileNotice& notice() = 0;
    // One change, saved as the store saves it.
    virtual void change() = 0;
    virtual void quit() = 0;
    [[nodiscard]] virtual bool dirty() const = 0;
    [[nodiscard]] virtual std::unique_ptr<QWidget> view(UserDefaults& defaults) = 0;
};

class Notes final : public Store {
public:
    explicit Notes(const QString& path) : store_(path, scheduler_, [] { return zand::Date::now(); }) {}
    FileNotice& notice() override { return store_.notice(); }
    void change() override {
        store_.createNote(QStringLiteral("note %1").arg(++count_));
        store_.saveNow();
    }
    void quit() override { store_.saveAtQuit(); }
    bool dirty() const override { return store_.dirty(); }
    std::unique_ptr<QWidget> view(UserDefaults& defaults) override {
        return std::make_unique<NotesWidgetView>(store_, defaults);
    }

private:
    testing::ManualScheduler scheduler_;
    NotesStore store_;
    int count_ = 0;
};

class Todos final : public Store {
public:
    Todos(const QString& path, UserDefaults& defaults) : store_(path, defaults) {}
    FileNotice& notice() override { return store_.notice(); }
    void change() override { store_.add(QStringLiteral("to-do %1").arg(++count_)); }
    void quit() override { store_.saveAtQuit(); }
    bool dirty() const override { return store_.dirty(); }
    std::unique_ptr<QWidget> view(UserDefaults& defaults) override {
        return std::make_unique<TodosWidgetView>(store_, defaults);
    }

private:
    TodosStore store_;
    int count_ = 0;
};

class Tray final : public Store {
public:
    explicit Tray(const QString& path)
        : store_(path, QFileInfo(path).absolutePath() + QStringLiteral("/ShelfStorage")) {}
    FileNotice& notice() override { return store_.notice(); }
    void change() override { store_.addText(QStringLiteral("clipping %1").arg(++count_)); }
    void quit() override { store_.saveAtQuit(); }
    bool dirty() const override { return store_.dirty(); }
    std::unique_ptr<QWidget> view(UserDefaults& defaults) override {
        return std::make_unique<ShelfView>(store_, defaults);
    }

private:
    ShelfStore store_;
    int count_ = 0;
};

struct Kind {
    const char* name;
    const char* file;
    const char* summary;
    const char* bannerName;
    std::function<std::unique_ptr<Store>(const QString& path, UserDefaults& defaults)> open;
};

const Kind kKinds[] = {
    {"notes", "notes.json", "KyroZand notes", "notesFileNotice",
     [](const QString& path, UserDefaults&) { return std::make_unique<Notes>(path); }},
    {"to-dos", "todos.json", "KyroZand to-dos", "todosFileNotice",
     [](const QString& path, UserDefaults& defaults) { return std::make_unique<Todos>(path, defaults); }},
    {"Tray", "shelf.json", "KyroZand Tray", "shelfFileNotice",
     [](const QString& path, UserDefaults&) { return std::make_unique<Tray>(path); }},
};

class StoreFileTrouble : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(folder()));
        defaults_ = std::make_unique<UserDefaults>(dir_.filePath(QStringLiteral("defaults.json")));
    }

    [[nodiscard]] QString folder() const { return dir_.filePath(QStringLiteral("KyroZand")); }
    [[nodiscard]] QString path() const {
        return folder() + QLatin1Char('/') + QLatin1String(GetParam().file);
    }
    [[nodiscard]] QStringList entries() const {
        return QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                        QDir::NoDotAndDotDot);
    }
    Store& open() {
        store_ = GetParam().open(path(), *defaults_);
        store_->notice().setNotifier([this](const QString& summary, const QString& body) {
            EXPECT_EQ(summary, QLatin1String(GetParam().summary));
            told_.append(body);
        });
        store_->notice().announce(); // as the shared store's maker does
        return *store_;
    }
    // The line in the feature's view, as the user sees it.
    [[nodiscard]] QString shownLine() {
        const auto view = store_->view(*defaults_);
        const auto* banner = view->findChild<FileNoticeBanner*>(QLatin1String(GetParam().bannerName));
        if (banner == nullptr)
            return QStringLiteral("<no line in the view>");
        return banner->isHidden() ? QString() : banner->text();
    }
    // The folder becomes a file, so nothing can be written into it.
    void blockTheFolder() {
        ASSERT_TRUE(QDir(folder()).removeRecursively());
        QFile blocker(folder());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    void unblockTheFolder() { ASSERT_TRUE(QFile::remove(folder())); }

    QTemporaryDir dir_;
    std::unique_ptr<UserDefaults> defaults_;
    std::unique_ptr<Store> store_;
    QStringList told_;
    LogCapture log_;
};

TEST_P(StoreFileTrouble, ADamagedFileIsKeptBesideAndTheUserIsToldOnce) {
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{ not json");
    }
    Store& store = open();
    store.notice().announce();
    ASSERT_EQ(told_.size(), 1);
    const QString told = told_[0];
    EXPECT_TRUE(told.contains(path())) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("The file was kept as ") + folder())) << told.toStdString();
    EXPECT_EQ(shownLine(), told);

    // The next save works: the line goes, and nothing more is posted.
    store.change();
    EXPECT_FALSE(store.dirty());
    EXPECT_EQ(shownLine(), QString());
    EXPECT_EQ(told_.size(), 1);
}

// A file that cannot be read at all is not damaged: it stays as it is, in its place,
// and nothing is written over it, also not at quit, which says so.
TEST_P(StoreFileTrouble, AFileThatCannotBeReadStaysInPlaceAndIsNeverWrittenOver) {
    const struct {
        const char* name;
        std::function<void(const QString&)> make;
        std::function<bool(const QString&)> stillThere;
    } cases[] = {
        {"a FIFO", [](const QString& p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0); },
         [](const QString& p) {
             struct stat st {};
             return ::lstat(QFile::encodeName(p).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
         }},
        {"a folder", [](const QString& p) { ASSERT_TRUE(QDir().mkpath(p)); },
         [](const QString& p) { return QFileInfo(p).isDir(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        told_.clear();
        store_.reset();
        ASSERT_TRUE(QDir(folder()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(folder()));
        c.make(path());
        Store& store = open();
        ASSERT_EQ(told_.size(), 1);
        EXPECT_TRUE(told_[0].contains(path() + QStringLiteral(" (")));
        EXPECT_TRUE(told_[0].contains(QStringLiteral("The file is kept as it is and is not written over")))
            << told_[0].toStdString();
        EXPECT_EQ(shownLine(), told_[0]);

        store.change();
        store.change();
        EXPECT_TRUE(store.dirty());
        EXPECT_TRUE(c.stillThere(path()));
        EXPECT_EQ(entries(), QStringList{QLatin1String(GetParam().file)})
            << "nothing moved or written beside";
        EXPECT_EQ(told_.size(), 1);

        store.quit();
        ASSERT_EQ(told_.size(), 2);
        EXPECT_TRUE(told_[1].contains(QStringLiteral("before quitting"))) << told_[1].toStdString();
        EXPECT_TRUE(c.stillThere(path()));
    }
}

TEST_P(StoreFileTrouble, AFailedSaveIsToldOnceAndAWorkingOneClearsIt) {
    Store& store = open();
    EXPECT_EQ(shownLine(), QString());
    blockTheFolder();
    store.change();
    ASSERT_EQ(told_.size(), 1);
    EXPECT_TRUE(told_[0].startsWith(QStringLiteral("KyroZand could not save ")));
    EXPECT_TRUE(told_[0].contains(path())) << "the sentence names the file: " << told_[0].toStdString();
    EXPECT_TRUE(told_[0].contains(QStringLiteral("last only until KyroZand quits")));
    EXPECT_EQ(shownLine(), told_[0]);
    EXPECT_TRUE(store.dirty());

    store.change();
    EXPECT_EQ(told_.size(), 1) << "the same trouble is told once";

    unblockTheFolder();
    store.change();
    EXPECT_FALSE(store.dirty());
    EXPECT_EQ(shownLine(), QString());
    EXPECT_TRUE(QFileInfo(path()).isFile());
}

TEST_P(StoreFileTrouble, AQuitAfterFailedSavesTriesOnceMoreAndSaysSoWhenThatFails) {
    Store& store = open();
    blockTheFolder();
    store.change();
    ASSERT_EQ(told_.size(), 1);
    store.quit();
    ASSERT_EQ(told_.size(), 2);
    EXPECT_TRUE(told_[1].startsWith(QStringLiteral("KyroZand could not save ")));
    EXPECT_TRUE(told_[1].contains(QStringLiteral("before quitting"))) << told_[1].toStdString();
    EXPECT_TRUE(told_[1].contains(folder()));

    // When the trouble is gone by then, the quit saves and tells nothing more.
    unblockTheFolder();
    store.change();
    blockTheFolder();
    store.change();
    unblockTheFolder();
    const auto before = told_.size();
    store.quit();
    EXPECT_FALSE(store.dirty());
    EXPECT_EQ(told_.size(), before);
    EXPECT_TRUE(QFileInfo(path()).isFile());
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreFileTrouble, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return std::string(info.param.file).substr(0, 5);
                         });

} // namespace
} // namespace kyrozand
