// The notes, the to-dos and the Tray tell the user about trouble with their files: a
// damaged file, one that cannot be read at all, and saves that fail. Each is told once
// as a desktop notification and in a line of the feature's own view, and a save that
// works clears the line. A quit after failed saves tries once more and says so.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Features/Automations/AutomationStore.h"
#include "Features/Notes/NotesStore.h"
#include "Features/Notes/NotesWidgetView.h"
#include "Features/Shelf/ShelfStore.h"
#include "Features/Shelf/ShelfView.h"
#include "Features/Todos/TodosStore.h"
#include "Features/Todos/TodosWidgetView.h"
#include "Modules/ModuleStore.h"
#include "Plugins/NativePluginStore.h"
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
    // The name the newest damaged copy always gets, when the store has one.
    const char* fixedBackup;
    std::function<std::unique_ptr<Store>(const QString& path, UserDefaults& defaults)> open;
};

const Kind kKinds[] = {
    {"notes", "notes.json", "KyroZand notes", "notesFileNotice", "notes.json.corrupt",
     [](const QString& path, UserDefaults&) { return std::make_unique<Notes>(path); }},
    {"to-dos", "todos.json", "KyroZand to-dos", "todosFileNotice", "todos.json.corrupt",
     [](const QString& path, UserDefaults& defaults) { return std::make_unique<Todos>(path, defaults); }},
    {"Tray", "shelf.json", "KyroZand Tray", "shelfFileNotice", nullptr,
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

// A file damaged again later never costs the copy of the first damage, which may hold
// the user's only text: each copy is kept under a name of its own, the newest under the
// store's fixed backup name, and the notice names where each is.
TEST_P(StoreFileTrouble, EveryDamagedCopyIsKeptWhenTheFileIsDamagedAgain) {
    const auto damage = [&](const QByteArray& bytes) {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    // The folder's files other than the store's, by their bytes.
    const auto copies = [&] {
        QMap<QByteArray, QString> byBytes;
        for (const QString& entry : entries()) {
            QFile file(folder() + QLatin1Char('/') + entry);
            if (entry == QLatin1String(GetParam().file) || entry.startsWith(QLatin1Char('.')) ||
                !QFileInfo(file).isFile())
                continue;
            if (file.open(QIODevice::ReadOnly))
                byBytes.insert(file.readAll(), folder() + QLatin1Char('/') + entry);
        }
        return byBytes;
    };
    damage("{ the first damage");
    open();
    ASSERT_EQ(told_.size(), 1);
    ASSERT_EQ(copies().keys(), QList<QByteArray>{"{ the first damage"});

    damage("[ the second damage");
    store_.reset();
    open();
    ASSERT_EQ(told_.size(), 2);
    const auto kept = copies();
    ASSERT_EQ(kept.size(), 2) << told_[1].toStdString();
    const QString first = kept.value("{ the first damage");
    const QString second = kept.value("[ the second damage");
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    EXPECT_TRUE(told_[1].contains(QStringLiteral("kept as ") + second)) << told_[1].toStdString();
    if (GetParam().fixedBackup != nullptr) {
        EXPECT_EQ(second, folder() + QLatin1Char('/') + QLatin1String(GetParam().fixedBackup));
        EXPECT_TRUE(told_[1].contains(first)) << "the earlier copy is named too: " << told_[1].toStdString();
    }
    EXPECT_EQ(shownLine(), told_[1]);

    // The same damaged file met again (nothing was saved in between) is kept once.
    store_.reset();
    open();
    EXPECT_EQ(copies().size(), 2);
}

// Damage A, then B, then A again (a sync tool or a restored backup bringing the same
// damaged file back): A's bytes are kept already under the name the earlier copy moved
// to, so they are not kept a second time, and the notice names where they are.
TEST_P(StoreFileTrouble, BytesKeptUnderAnyNameAreNotKeptAgain) {
    const auto damage = [&](const QByteArray& bytes) {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    // The kept copies: every file of the folder but the store's own and temporaries.
    const auto copies = [&] {
        QList<std::pair<QString, QByteArray>> kept;
        for (const QString& entry : entries()) {
            QFile file(folder() + QLatin1Char('/') + entry);
            if (entry == QLatin1String(GetParam().file) || entry.startsWith(QLatin1Char('.')) ||
                !QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
                continue;
            kept.append({file.fileName(), file.readAll()});
        }
        return kept;
    };
    const auto holding = [&](const QByteArray& bytes) {
        QStringList names;
        for (const auto& [name, held] : copies())
            if (held == bytes)
                names.append(name);
        return names;
    };
    // The same length, so that only the bytes tell them apart.
    const QByteArray a = "{ damaged A " + QByteArray(64 * 1024, 'a');
    const QByteArray b = "{ damaged B " + QByteArray(64 * 1024, 'a');
    for (const QByteArray& bytes : {a, b, a, b}) {
        damage(bytes);
        store_.reset();
        open();
        const QStringList names = holding(bytes);
        ASSERT_EQ(names.size(), 1) << names.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(told_.last().contains(QStringLiteral("kept as ") + names.first()))
            << told_.last().toStdString();
        EXPECT_FALSE(QFileInfo::exists(path()));
    }
    EXPECT_EQ(copies().size(), 2);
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

// The stores that keep a file they cannot read by refusing every write (the modules,
// the plugin index, the workflow library and history) leave it byte for byte as it was,
// and tell the user as the others do: once as a desktop notification that names the
// file and says it was kept, and in their views.
TEST(StoreFileTroubleRecovery, AFileThatCannotBeLoadedIsKeptAndToldOnce) {
    struct Opened {
        std::unique_ptr<QObject> store;
        FileNotice* notice;
        QString viewSentence; // what the store's view shows
    };
    const struct {
        const char* name;
        const char* file; // below the folder
        const char* summary;
        std::function<Opened(const QString& folder)> open;
    } stores[] = {
        {"modules", "modules-v1.json", "KyroZand modules",
         [](const QString& folder) {
             auto store = std::make_unique<ModuleStore>(folder + QStringLiteral("/modules-v1.json"),
                                                        QStringLiteral("/nonexistent/ZandModuleRunner"));
             FileNotice* notice = &store->fileNotice();
             const QString sentence = store->notice().value_or(QString());
             return Opened{std::move(store), notice, sentence};
         }},
        {"plugin index", "Plugins/installed-v1.json", "KyroZand plugins",
         [](const QString& folder) {
             auto store = std::make_unique<NativePluginStore>(
                 std::filesystem::path(folder.toStdString()) / "Plugins", nullptr);
             FileNotice* notice = &store->fileNotice();
             const QString sentence = store->notice().value_or(QString());
             return Opened{std::move(store), notice, sentence};
         }},
        {"workflow library", "Automations/workflows-v1.json", "KyroZand workflows",
         [](const QString& folder) {
             static testing::ManualScheduler scheduler;
             auto store = std::make_unique<AutomationStore>(
                 std::filesystem::path(folder.toStdString()) / "Automations", scheduler);
             FileNotice* notice = &store->fileNotice();
             const QString sentence = store->message();
             return Opened{std::move(store), notice, sentence};
         }},
        {"workflow history", "Automations/history-v1.json", "KyroZand workflows",
         [](const QString& folder) {
             static testing::ManualScheduler scheduler;
             auto store = std::make_unique<AutomationStore>(
                 std::filesystem::path(folder.toStdString()) / "Automations", scheduler);
             FileNotice* notice = &store->fileNotice();
             const QString sentence = store->message();
             return Opened{std::move(store), notice, sentence};
         }},
    };
    const struct {
        const char* name;
        std::function<void(const QString&)> make;
        std::function<bool(const QString&)> unchanged;
    } faults[] = {
        {"damaged",
         [](const QString& p) {
             QFile file(p);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("[{\"damaged\": tru");
         },
         [](const QString& p) {
             QFile file(p);
             return file.open(QIODevice::ReadOnly) && file.readAll() == "[{\"damaged\": tru";
         }},
        {"a FIFO", [](const QString& p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0); },
         [](const QString& p) {
             struct stat st {};
             return ::lstat(QFile::encodeName(p).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
         }},
    };
    for (const auto& store : stores) {
        for (const auto& fault : faults) {
            SCOPED_TRACE(std::string(store.name) + ", " + fault.name);
            QTemporaryDir dir;
            const QString path = dir.filePath(QLatin1String(store.file));
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
            fault.make(path);

            Opened opened = store.open(dir.path());
            QStringList told;
            opened.notice->setNotifier([&](const QString& summary, const QString& body) {
                EXPECT_EQ(summary, QLatin1String(store.summary));
                told << body;
            });
            opened.notice->announce();
            opened.notice->announce();
            ASSERT_EQ(told.size(), 1);
            EXPECT_TRUE(told[0].contains(path)) << told[0].toStdString();
            EXPECT_TRUE(told[0].contains(QStringLiteral(" kept"))) << told[0].toStdString();
            EXPECT_FALSE(opened.viewSentence.isEmpty());
            EXPECT_TRUE(told[0].contains(opened.viewSentence)) << "the sentence the view shows";
            opened.store.reset();
            EXPECT_TRUE(fault.unchanged(path));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreFileTrouble, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return std::string(info.param.file).substr(0, 5);
                         });

} // namespace
} // namespace kyrozand
