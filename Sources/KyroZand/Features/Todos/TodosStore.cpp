#include "Features/Todos/TodosStore.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "Features/Todos/TodosDocument.h"
#include "Support/AppPaths.h"
#include "Support/AtomicFile.h"
#include "Support/DamagedFile.h"
#include "Support/FileNotice.h"
#include "Support/OffThreadRead.h"
#include "Support/UserDefaults.h"
#include "zand/JsonChecked.h"

namespace kyrozand {

namespace {

void log(const QString& line) {
    qWarning().noquote() << QStringLiteral("KyroZand Todos: ") + line;
}

std::vector<TodoItem> decodeList(const zand::json::ObjectReader& reader, const char* key) {
    const zand::json::Value* list = reader.find(key);
    if (list == nullptr)
        zand::json::throwMissingKey(key);
    return zand::json::withinKey(key, [&] { return zand::json::decode<std::vector<TodoItem>>(*list); });
}

QString unreadableSentence(const QString& path, const QString& reason, const std::optional<QString>& keptAs,
                           const std::optional<QString>& earlierCopy = std::nullopt) {
    if (keptAs && earlierCopy)
        return QStringLiteral("KyroZand could not read your to-dos in %1 (%2), so the list starts empty. "
                              "The file was kept as %3, and the earlier damaged copy as %4.")
            .arg(path, reason, *keptAs, *earlierCopy);
    if (keptAs)
        return QStringLiteral("KyroZand could not read your to-dos in %1 (%2), so the list starts empty. "
                              "The file was kept as %3.")
            .arg(path, reason, *keptAs);
    return QStringLiteral(
               "KyroZand could not read your to-dos in %1 (%2), so the list starts empty. The file "
               "is kept as it is and is not written over: new to-dos last only until KyroZand "
               "quits.")
        .arg(path, reason);
}

// Dates are held as the file keeps them, to the whole second: the order the list shows
// (to-dos of one second keep their order in the list) is then the order it shows after
// the next start.
zand::Date asStored(zand::Date date) {
    return zand::Date::fromUnixSeconds(std::floor(date.unixSeconds()));
}

bool exists(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace

// What reading the file found, on the load's thread.
struct TodosStore::LoadOutcome {
    std::vector<TodoItem> active;
    std::vector<TodoItem> archived;
    // The sentence for the user when the file could not be read.
    QString sentence;
    // todos.json is in place but could not be read or moved aside.
    bool fileKept = false;
};

TodosStore& TodosStore::shared() {
    // Lives as long as the application object, like the other shared services.
    static TodosStore* store = [] {
        auto* made = new TodosStore(defaultFilePath(), UserDefaults::shared(), &zand::Date::now,
                                    QCoreApplication::instance(), Threading::background);
        made->notice().announce();
        return made;
    }();
    return *store;
}

QString TodosStore::defaultFilePath() {
    return QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("todos.json"));
}

TodosStore::TodosStore(QString filePath, UserDefaults& defaults, Clock clock, QObject* parent,
                       Threading threading)
    : QObject(parent), filePath_(std::move(filePath)), defaults_(defaults), clock_(std::move(clock)),
      threading_(threading), encoded_(std::make_shared<std::string>()),
      writer_(std::make_unique<BackgroundWriter>(
          QStringLiteral("your to-dos"), [this] { return copy(); },
          [this](const BackgroundWriter::Outcome& outcome) { written(outcome); })) {
    connect(writer_.get(), &BackgroundWriter::writeEnded, this, &TodosStore::backgroundWriteEnded);
    // A folder that cannot be made shows up as a failed save later.
    AppPaths::makeDirectory(QFileInfo(filePath_).absolutePath());
    notice_ = new FileNotice(QStringLiteral("KyroZand to-dos"), {}, {}, this);
    if (threading_ == Threading::background) {
        notice_->loading(QStringLiteral("Loading your to-dos\u2026"));
        load_ = std::make_unique<OffThreadRead>(
            filePath_, std::function<LoadOutcome()>([path = filePath_, backup = backupPath()] {
                return load(path, backup);
            }),
            std::function<void(LoadOutcome)>([this](LoadOutcome outcome) { takeLoad(std::move(outcome)); }));
    } else {
        takeLoad(load(filePath_, backupPath()));
    }
    // Archiving is due by the hour; a coarse timer lets the system batch the wake-up.
    sweepTimer_.setTimerType(Qt::CoarseTimer);
    sweepTimer_.setInterval(kSweepIntervalMs);
    connect(&sweepTimer_, &QTimer::timeout, this, [this] { archiveSweep(clock_()); });
    sweepTimer_.start();
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &TodosStore::saveAtQuit);
}

TodosStore::~TodosStore() = default; // a write still on its way tells nobody

TodosStore::LoadOutcome TodosStore::load(const QString& filePath, const QString& backupPath) {
    LoadOutcome outcome;
    AtomicFile::TextRead read = AtomicFile::readText(filePath, kFileSizeLimit);
    QString reason;
    switch (read.status) {
    case AtomicFile::ReadResult::Status::Missing:
        return outcome;
    case AtomicFile::ReadResult::Status::Failed:
        log(QStringLiteral("could not read todos.json (%1); it is kept as it is").arg(read.error));
        outcome.fileKept = true;
        outcome.sentence = unreadableSentence(filePath, read.error, std::nullopt);
        return outcome;
    case AtomicFile::ReadResult::Status::TooLarge:
        reason = read.error;
        break;
    case AtomicFile::ReadResult::Status::Read:
        try {
            // Each to-do is taken from the file as it is read, and what was read of it
            // freed before the next, so the heap gives the same few blocks again: a
            // document of every to-do, built whole and freed at once, held about 250 MB
            // of small free blocks at 300,000 to-dos, left on the one heap for whichever
            // thread next asked it for a larger block to merge under its lock.
            std::vector<TodoItem> active;
            std::vector<TodoItem> archived;
            const auto listOf = [&](const std::string& key) -> std::vector<TodoItem>* {
                return key == "active" ? &active : key == "archived" ? &archived : nullptr;
            };
            const zand::json::Value document = zand::json::parseCheckedLists(
                read.bytes,
                [&](const std::string& key) {
                    std::vector<TodoItem>* list = listOf(key);
                    if (list != nullptr)
                        list->clear();
                    return list != nullptr;
                },
                [&](const std::string& key, std::size_t index, zand::json::Value&& element) {
                    listOf(key)->push_back(zand::json::withinKey(key, [&] {
                        return zand::json::withinKey(std::to_string(index),
                                                     [&] { return zand::json::decode<TodoItem>(element); });
                    }));
                });
            std::string().swap(read.bytes);
            // The lists were taken as they came and stand empty here; what is checked is
            // that both are there and are lists.
            const zand::json::ObjectReader reader(document);
            (void)decodeList(reader, "active");
            (void)decodeList(reader, "archived");
            outcome.active = std::move(active);
            outcome.archived = std::move(archived);
            return outcome;
        } catch (const zand::json::DecodeError& e) {
            reason = QString::fromUtf8(e.what());
        } catch (const std::bad_alloc&) {
            reason = QStringLiteral("there was not enough memory to read it");
        }
        break;
    }
    log(QStringLiteral("failed to decode todos.json (%1); backing it up and starting fresh").arg(reason));
    std::optional<QString> earlierCopy;
    QString keptAs;
    const bool moved = moveAside(filePath, backupPath, earlierCopy, keptAs);
    outcome.fileKept = !moved;
    outcome.sentence = unreadableSentence(filePath, reason,
                                          moved ? std::optional<QString>(keptAs) : std::nullopt, earlierCopy);
    return outcome;
}

bool TodosStore::moveAside(const QString& filePath, const QString& backupPath,
                           std::optional<QString>& earlierCopy, QString& keptAs) {
    // A backup of an earlier damage keeps a name of its own: it may hold the only list.
    const DamagedFile::Room room = DamagedFile::makeRoom(backupPath, filePath);
    earlierCopy = room.earlierCopy;
    if (!room.ready) {
        log(QStringLiteral("could not move todos.json to todos.json.corrupt (%1); it is kept as it is")
                .arg(room.error));
        return false;
    }
    const QByteArray from = QFile::encodeName(filePath);
    // Bytes kept before under another name take that copy's place instead.
    keptAs = room.keepAs;
    const QByteArray to = QFile::encodeName(keptAs);
    if (std::rename(from.constData(), to.constData()) != 0) {
        log(QStringLiteral("could not move todos.json to todos.json.corrupt (%1); it is kept as it is")
                .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    return true;
}

void TodosStore::takeLoad(LoadOutcome outcome) {
    // The load goes first: whatever follows sees the file read.
    const std::unique_ptr<OffThreadRead> load = std::move(load_);
    // To-dos added while the file was read are the newest: they follow the file's.
    outcome.active.insert(outcome.active.end(), std::make_move_iterator(todos_.begin()),
                          std::make_move_iterator(todos_.end()));
    outcome.archived.insert(outcome.archived.end(), std::make_move_iterator(archived_.begin()),
                            std::make_move_iterator(archived_.end()));
    todos_ = std::move(outcome.active);
    archived_ = std::move(outcome.archived);
    fileKept_ = outcome.fileKept;
    notice_->loadEnded(outcome.sentence);
    if (load) {
        Q_EMIT loaded();
        Q_EMIT changed();
    }
    archiveSweep(clock_());
    // Changes made meanwhile are written now, with the file's lists.
    if (std::exchange(saveWhenLoaded_, false) && dirty_)
        save();
}

void TodosStore::finishLoading() {
    if (load_)
        load_->finish();
}

void TodosStore::save(Where where) {
    dirty_ = true;
    ++changes_;
    // Nothing is written before the file has been read: it would replace the lists in it.
    if (loading()) {
        saveWhenLoaded_ = true;
        return;
    }
    if (fileKept_) {
        if (exists(filePath_)) {
            log(QStringLiteral("save failed: todos.json could not be read and is kept; the changes stay in "
                               "memory"));
            // The notice already says that the file is kept and not written over.
            saveFailure_ = QStringLiteral("%1 could not be read and is kept as it is").arg(filePath_);
            return;
        }
        // The user removed or moved the damaged file: the list may be written again.
        fileKept_ = false;
    }
    if (where == Where::background && threading_ == Threading::background)
        writer_->writeLater();
    else if (const std::optional<BackgroundWriter::Copy> pending = copy())
        writer_->writeNow(*pending);
}

std::optional<BackgroundWriter::Copy> TodosStore::copy() {
    if (!dirty_ || fileKept_)
        return std::nullopt;
    // Copies of the lists, laid out on the writing thread; shared, so that handing the
    // write around copies no item.
    return BackgroundWriter::Copy{
        [path = filePath_, todos = std::make_shared<const std::vector<TodoItem>>(todos_),
         archived = std::make_shared<const std::vector<TodoItem>>(archived_), encoded = encoded_] {
            TodosDocument::encode(*todos, *archived, *encoded);
            return AtomicFile::write(
                path, QByteArray::fromRawData(encoded->data(), static_cast<qsizetype>(encoded->size())),
                0600);
        },
        changes_};
}

void TodosStore::written(const BackgroundWriter::Outcome& outcome) {
    if (outcome.error) {
        log(QStringLiteral("save failed: %1").arg(*outcome.error));
        saveFailure_ = *outcome.error;
        notice_->report(
            QStringLiteral("KyroZand could not save your to-dos to %1 (%2). Your changes last only until "
                           "KyroZand quits.")
                .arg(filePath_, *outcome.error));
        return;
    }
    // Changes made after the copy was taken wait for their own write.
    if (outcome.changes == changes_)
        dirty_ = false;
    saveFailure_.clear();
    notice_->report({});
}

void TodosStore::saveAtQuit() {
    // From here on every write is made at once, on this thread; a write still on its way
    // has landed before the last one, or is dropped, and tells nothing.
    writer_->stop();
    if (!dirty_)
        return;
    // Changes made while the file is read are saved with its lists: the reading, which
    // has started, is waited for. Without changes nothing waits.
    finishLoading();
    if (dirty_)
        save(Where::here);
    if (!dirty_)
        return;
    notice_->reportAtQuit(
        QStringLiteral("KyroZand could not save your to-dos to %1 before quitting (%2). The "
                       "changes since the last save are lost.")
            .arg(filePath_, saveFailure_));
}

void TodosStore::publishAndSave() {
    Q_EMIT changed();
    save();
}

int TodosStore::openCount() const {
    return static_cast<int>(
        std::count_if(todos_.begin(), todos_.end(), [](const TodoItem& t) { return !t.done; }));
}

int TodosStore::doneCount() const {
    return static_cast<int>(
        std::count_if(todos_.begin(), todos_.end(), [](const TodoItem& t) { return t.done; }));
}

bool TodosStore::activeBefore(const TodoItem& a, const TodoItem& b) {
    if (a.favorite != b.favorite)
        return a.favorite;
    if (a.done != b.done)
        return !a.done;
    return a.createdAt > b.createdAt;
}

bool TodosStore::archivedBefore(const TodoItem& a, const TodoItem& b) {
    return a.completedAt.value_or(a.createdAt) > b.completedAt.value_or(b.createdAt);
}

std::vector<std::uint32_t> TodosStore::activeOrder(const std::vector<TodoItem>& items) {
    // From the end of the list, so a stable sort leaves ties newest first.
    std::vector<std::uint32_t> order(items.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<std::uint32_t>(order.size() - 1 - i);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return activeBefore(items[a], items[b]); });
    return order;
}

std::vector<TodoItem> TodosStore::sortedTodos() const {
    std::vector<TodoItem> sorted;
    sorted.reserve(todos_.size());
    for (const std::uint32_t i : activeOrder(todos_))
        sorted.push_back(todos_[i]);
    return sorted;
}

std::vector<TodoItem> TodosStore::sortedArchived() const {
    std::vector<TodoItem> sorted = archived_;
    std::stable_sort(sorted.begin(), sorted.end(), &TodosStore::archivedBefore);
    return sorted;
}

double TodosStore::autoArchiveHours() const {
    return defaults_.number(kAutoArchiveHoursKey).value_or(kDefaultArchiveHours);
}

void TodosStore::add(const QString& title) {
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty())
        return;
    TodoItem item;
    item.id = zand::Uuid::random();
    item.title = trimmed;
    item.createdAt = asStored(clock_());
    todos_.push_back(std::move(item));
    publishAndSave();
}

void TodosStore::toggleDone(const zand::Uuid& id) {
    const auto it = std::find_if(todos_.begin(), todos_.end(), [&](const TodoItem& t) { return t.id == id; });
    if (it == todos_.end())
        return;
    it->done = !it->done;
    if (it->done)
        it->completedAt = asStored(clock_());
    else
        it->completedAt.reset();
    publishAndSave();
}

void TodosStore::toggleFavorite(const zand::Uuid& id) {
    const auto it = std::find_if(todos_.begin(), todos_.end(), [&](const TodoItem& t) { return t.id == id; });
    if (it == todos_.end())
        return;
    it->favorite = !it->favorite;
    publishAndSave();
}

void TodosStore::remove(const zand::Uuid& id) {
    std::erase_if(todos_, [&](const TodoItem& t) { return t.id == id; });
    publishAndSave();
}

void TodosStore::restore(const zand::Uuid& id) {
    const auto it =
        std::find_if(archived_.begin(), archived_.end(), [&](const TodoItem& t) { return t.id == id; });
    if (it == archived_.end())
        return;
    TodoItem item = std::move(*it);
    archived_.erase(it);
    item.done = false;
    item.completedAt.reset();
    todos_.push_back(std::move(item));
    publishAndSave();
}

void TodosStore::deleteArchived(const zand::Uuid& id) {
    std::erase_if(archived_, [&](const TodoItem& t) { return t.id == id; });
    publishAndSave();
}

void TodosStore::clearArchive() {
    if (archived_.empty())
        return;
    archived_.clear();
    publishAndSave();
}

void TodosStore::archiveSweep(zand::Date now) {
    // The first sweep follows the reading of the file.
    if (loading())
        return;
    const double hours = autoArchiveHours();
    if (!(hours > 0))
        return;
    // A huge delay makes the cutoff minus infinity: nothing is ever due.
    const double cutoff = now.secondsSinceReference - hours * 3600;
    // Items are moved one by one rather than by id, so an open item that shares its id
    // with a due one (a hand-edited file) stays in the list.
    const auto due = [&](const TodoItem& item) {
        return item.done && item.completedAt.value_or(now).secondsSinceReference <= cutoff;
    };
    // The list is only looked at unless something is due, and the items kept close up in
    // place: moving every to-do into a new list, grown as it went, was all the main
    // thread's own work when a long list had been read.
    const auto firstDue = std::find_if(todos_.begin(), todos_.end(), due);
    if (firstDue == todos_.end())
        return;
    std::vector<TodoItem> moving;
    auto kept = firstDue;
    for (auto item = firstDue; item != todos_.end(); ++item) {
        if (due(*item))
            moving.push_back(std::move(*item));
        else
            *kept++ = std::move(*item);
    }
    todos_.erase(kept, todos_.end());
    archived_.insert(archived_.end(), std::make_move_iterator(moving.begin()),
                     std::make_move_iterator(moving.end()));
    publishAndSave();
}

} // namespace kyrozand
