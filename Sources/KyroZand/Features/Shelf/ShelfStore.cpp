#include "Features/Shelf/ShelfStore.h"

#include "Features/Shelf/ShelfBookmark.h"
#include "Features/Shelf/ShelfFileHold.h"
#include "Features/Shelf/ShelfMoveWatcher.h"
#include "Features/Shelf/ShelfPath.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QTimer>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>

#include <malloc.h>

#include <sys/stat.h>
#include <unistd.h>

#include "Support/AppPaths.h"
#include "Support/AtomicFile.h"
#include "Support/DamagedFile.h"
#include "Support/FileNotice.h"
#include "Support/QuitRequest.h"
#include "zand/FileStore.h"
#include "zand/Text.h"

namespace kyrozand {

namespace json = zand::json;

namespace {

void log(const QString& line) {
    qWarning().noquote() << QStringLiteral("KyroZand shelf: ") + line;
}

QString standardized(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Whether anything, a dangling link too, lies at `path` (as the Tray keeps it).
bool exists(const QString& path) {
    struct stat info {};
    return ::lstat(ShelfPath::toNative(path).constData(), &info) == 0;
}

// How long a rename is left to settle before the entry follows it. A program that
// saves by renaming the old file aside and writing the new one in its place (vim) has
// the path back by then, and the entry stays with its path.
constexpr int kMoveSettleMs = 250;

// The folder that holds `path` (bytes as the file system names them).
QByteArray folderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

QString unreadableSentence(const QString& path, const QString& reason, const std::optional<QString>& keptAs) {
    if (keptAs)
        return QStringLiteral("KyroZand could not read the Tray's file %1 (%2), so the Tray starts empty. "
                              "The file was kept as %3.")
            .arg(path, reason, *keptAs);
    return QStringLiteral(
               "KyroZand could not read the Tray's file %1 (%2), so the Tray starts empty. The file "
               "is kept as it is and is not written over: new entries last only until KyroZand "
               "quits.")
        .arg(path, reason);
}

ShelfItem newItem(ShelfItem::Kind kind, QString displayName) {
    return ShelfItem(zand::Uuid::random(), std::move(kind), std::move(displayName), zand::Date::now(),
                     std::nullopt, false);
}

} // namespace

ShelfStore& ShelfStore::shared() {
    static ShelfStore* store = [] {
        // The program's store reads and writes on threads of its own: neither a large
        // file nor a slow disk holds the panels.
        auto* made =
            new ShelfStore(defaultFilePath(), defaultStorageDirectory(), nullptr, Threading::background);
        made->announceNotice();
        return made;
    }();
    return *store;
}

QString ShelfStore::defaultFilePath() {
    return QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("shelf.json"));
}

QString ShelfStore::defaultStorageDirectory() {
    return QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("ShelfStorage"));
}

// What the store's threads share with it: whom to tell, and the loaded file. The store
// lets go of it when it goes, so a thread that ends later tells nobody.
struct ShelfStore::Link {
    std::mutex mutex;
    std::condition_variable loadedChanged;
    std::optional<Loaded> loaded;
    ShelfStore* owner = nullptr;
};

struct ShelfStore::Merge {
    QList<Prepared> batch; // in the order added
    // The entries it is worked out on, shared with the store's list: any change of
    // that list makes it a list of its own, so a different one means a change.
    QList<ShelfItem> base;
    QHash<QString, qsizetype> existing; // the first entry of each key in `base`
    qsizetype keyed = 0;                // entries of `base` in `existing`
    qsizetype next = 0;                 // the batch's entries still to place, from the last
    QSet<QString> seen;
    QList<bool> taken; // entries of `base` the batch moves to the front
    QList<ShelfItem> front;
    qsizetype placed = 0;       // of `front`, those the batch put there
    qsizetype rest = 0;         // entries of `base` after the batch's, looked at
    QList<zand::Uuid> released; // new entries not added: their holds go with the change
    qint64 bytes = 0;
    qsizetype count = 0;
    bool full = false;
    int restarts = 0;

    [[nodiscard]] bool isOn(const QList<ShelfItem>& items) const {
        return items.size() == base.size() && items.constData() == base.constData();
    }
    void start(const QList<ShelfItem>& items, qint64 blockBytes) {
        base = items;
        existing.clear();
        existing.reserve(base.size());
        keyed = 0;
        next = batch.size();
        seen.clear();
        seen.reserve(batch.size());
        taken = QList<bool>(base.size(), false);
        front.clear();
        front.reserve(batch.size() + base.size());
        placed = 0;
        rest = 0;
        released.clear();
        bytes = blockBytes;
        count = base.size();
        full = false;
    }
};

ShelfStore::ShelfStore(QString filePath, QString storageDirectory, QObject* parent, Threading threading,
                       Watching watching)
    : QObject(parent), filePath_(std::move(filePath)), storageDirectory_(std::move(storageDirectory)),
      link_(std::make_shared<Link>()), threading_(threading) {
    link_->owner = this;
    notice_ = new FileNotice(QStringLiteral("KyroZand Tray"), {}, {}, this);
    hold_ = std::make_unique<ShelfFileHold>();
    // Watching from the first list on, the loaded one included.
    watcher_ = new ShelfMoveWatcher(this, watching == Watching::kernel);
    followsByWatch_ = watcher_->watchesAll();
    connect(this, &ShelfStore::itemsChanged, this, &ShelfStore::watchFolders);
    connect(watcher_, &ShelfMoveWatcher::moved, this, [this](const QByteArray& from, const QByteArray& to) {
        moves_.append({from, to});
        scheduleFollow();
    });
    connect(watcher_, &ShelfMoveWatcher::touched, this, [this](const QByteArray& path) {
        touched_.insert(path);
        scheduleFollow();
    });
    connect(watcher_, &ShelfMoveWatcher::overflowed, this, [this] {
        checkAll_ = true;
        scheduleFollow();
    });
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &ShelfStore::saveAtQuit);
    loading_ = true;
    if (threading_ == Threading::background)
        startLoader();
    else
        applyLoad(read(filePath_));
}

ShelfStore::~ShelfStore() {
    {
        // A thread still at work finds nobody to tell.
        const std::lock_guard lock(link_->mutex);
        link_->owner = nullptr;
    }
    // A change not yet on disk is written before the store goes.
    flush();
}

void ShelfStore::announceNotice() {
    noticeAnnounced_ = true;
    notice_->announce();
}

template <class Work, class Done> bool ShelfStore::aside(Work work, Done done) {
    try {
        std::thread([link = link_, work = std::move(work), done = std::move(done)]() mutable {
            // A quit does not wait for the work, and the program's end does not tear down
            // what it still uses: the thread works only while the run stands, and lets
            // go of all it holds (moved in here) before it leaves.
            const QuitRequest::OutsideWork outside;
            auto heldLink = std::move(link);
            auto heldWork = std::move(work);
            auto heldDone = std::move(done);
            if (!outside.entered())
                return;
            auto result = heldWork();
            const std::lock_guard lock(heldLink->mutex);
            if (ShelfStore* owner = heldLink->owner)
                QMetaObject::invokeMethod(
                    owner,
                    [done = std::move(heldDone), result = std::move(result)]() mutable {
                        done(std::move(result));
                    },
                    Qt::QueuedConnection);
        }).detach();
        return true;
    } catch (const std::system_error& e) {
        log(QStringLiteral("cannot start a thread (%1); working on the main thread").arg(e.what()));
        return false;
    }
}

void ShelfStore::startLoader() {
    const QString path = filePath_;
    const bool started = aside(
        [path, link = link_] {
            Loaded loaded = read(path);
            // Kept where a quit can wait for it, as well as handed over.
            const std::lock_guard lock(link->mutex);
            link->loaded = std::move(loaded);
            link->loadedChanged.notify_all();
            return true;
        },
        [this](bool) { (void)finishLoading(); });
    // No thread to be had: the file is read here, now.
    if (!started)
        applyLoad(read(filePath_));
}

bool ShelfStore::finishLoading() {
    if (!loading_)
        return true;
    std::optional<Loaded> result;
    {
        const std::lock_guard lock(link_->mutex);
        result = std::exchange(link_->loaded, std::nullopt);
    }
    if (!result)
        return false;
    applyLoad(std::move(*result));
    return true;
}

bool ShelfStore::awaitLoad() {
    if (!loading_)
        return true;
    if (loadGivenUp_)
        return false;
    {
        std::unique_lock lock(link_->mutex);
        if (!link_->loadedChanged.wait_for(lock, kQuitLoadWait,
                                           [this] { return link_->loaded.has_value(); })) {
            loadGivenUp_ = true;
            return false;
        }
    }
    return finishLoading();
}

bool ShelfStore::deferred(std::function<void()> change) {
    if (!loading_)
        return false;
    pending_.append(std::move(change));
    return true;
}

void ShelfStore::applyLoad(Loaded result) {
    for (const QString& line : std::as_const(result.log))
        log(line);
    writable_ = result.writable;
    unwritableReason_ = std::move(result.unwritableReason);
    items_ = std::move(result.items);
    gone_ = std::move(result.gone);
    toHold_ = std::move(result.toHold);
    blockBytes_ = result.blockBytes;
    loading_ = false;
    if (!toHold_.isEmpty())
        QTimer::singleShot(0, this, &ShelfStore::holdSlice);
    if (!result.problem.isEmpty()) {
        // Told now when the desktop can show it already, else by the owner's `announce`.
        if (noticeAnnounced_)
            notice_->report(result.problem);
        else
            notice_->hold(result.problem);
    }
    Q_EMIT itemsChanged();
    if (result.save) {
        // The program's store writes the renewed entries once their files are held: a
        // file that shows them tells that a move from then on is followed. Until then a
        // quit writes them.
        if (toHold_.isEmpty() || threading_ == Threading::callerThread) {
            save();
        } else {
            dirty_ = true;
            saveWhenHeld_ = true;
        }
    }
    Q_EMIT loaded();
    // The changes made while the file was read, in their order, on top of its entries.
    const QList<std::function<void()>> pending = std::exchange(pending_, {});
    for (const auto& change : pending)
        change();
    // Loading leaves the parser's and the checks' small pieces behind, scattered
    // between the entries that stay: the pages they held go back to the system.
    ::malloc_trim(0);
}

std::string_view ShelfStore::block(const ShelfItem& item) {
    // Written into a buffer kept from the last entry (per thread: the writer's thread
    // has its own). The buffer of a long text is not kept beyond the next entry.
    thread_local std::string scratch;
    if (scratch.capacity() > 64 * 1024)
        std::string().swap(scratch);
    scratch.clear();
    item.appendPretty(scratch);
    return scratch;
}

qint64 ShelfStore::fileSize(qint64 blocks, qsizetype count) {
    return count == 0 ? 2 : 4 + blocks + 2 * (count - 1);
}

// The file's pieces in order, to `part` until it answers false: the one layout both
// the writing and the comparison with the file on disk follow. Entries are encoded
// as they are reached, none kept.
template <class Part> bool ShelfStore::eachPiece(const QList<ShelfItem>& items, Part part) {
    if (items.isEmpty())
        return part(std::string_view("[]"));
    if (!part(std::string_view("[\n")))
        return false;
    for (qsizetype i = 0; i < items.size(); ++i)
        if ((i > 0 && !part(std::string_view(",\n"))) || !part(block(items.at(i))))
            return false;
    return part(std::string_view("\n]"));
}

bool ShelfStore::holdsFileBytes(const QList<ShelfItem>& items, std::string_view file) {
    return eachPiece(items,
                     [&file](std::string_view piece) {
                         if (!file.starts_with(piece))
                             return false;
                         file.remove_prefix(piece.size());
                         return true;
                     }) &&
           file.empty();
}

ShelfStore::Loaded ShelfStore::read(const QString& filePath) {
    Loaded out;
    // Read straight into the buffer the parser reads, without a copy in between.
    zand::files::ReadResult read =
        zand::files::readBounded(QFile::encodeName(filePath).toStdString(), std::uintmax_t(kFileSizeLimit));
    switch (read.status) {
    case zand::files::ReadResult::Status::missing:
        return out;
    case zand::files::ReadResult::Status::tooLarge:
        moveAside(out, filePath, QStringLiteral("larger than 16 MiB"));
        return out;
    case zand::files::ReadResult::Status::failed:
        // Not damaged, only out of reach: the file stays as it is.
        keep(out, filePath, QString::fromStdString(read.reason));
        return out;
    case zand::files::ReadResult::Status::loaded:
        break;
    }
    // The file as this store writes it is read without a JSON document in between;
    // any other file goes through the JSON reader, which also words what is wrong.
    QList<ShelfItem> loaded;
    if (std::optional<QList<ShelfItem>> pretty = ShelfItem::listFromPretty(read.bytes)) {
        loaded = std::move(*pretty);
    } else {
        try {
            const json::Value document = json::parse(read.bytes);
            if (!document.is_array())
                json::throwTypeMismatch("a list", document);
            loaded.reserve(static_cast<qsizetype>(document.size()));
            for (std::size_t i = 0; i < document.size(); ++i)
                loaded.append(
                    json::withinKey(std::to_string(i), [&] { return ShelfItem::fromJson(document[i]); }));
        } catch (const std::exception& e) {
            moveAside(out, filePath, QString::fromUtf8(e.what()));
            return out;
        }
    }
    ShelfBookmark::FolderCache folders;
    for (ShelfItem& item : loaded) {
        if (item.isFile()) {
            // A file not found is gone: it keeps its entry and says so.
            if (const auto path = resolveAndRepair(item, &folders))
                out.toHold.append({item.id, ShelfPath::toNative(*path)});
            else
                out.gone.insert(item.id);
        }
    }
    // Refreshed bookmarks and paths are written back; a file that already holds
    // exactly what would be written is left as it is. The parts are compared with the
    // file in place, the whole made only when it is written; a file that holds them
    // tells their size without encoding them again.
    if (holdsFileBytes(loaded, read.bytes)) {
        out.blockBytes = static_cast<qint64>(read.bytes.size()) - fileSize(0, loaded.size());
    } else {
        for (const ShelfItem& item : std::as_const(loaded))
            out.blockBytes += blockSize(item);
        out.save = true;
    }
    // A long Tray is kept from start to quit: no room beyond its entries.
    loaded.squeeze();
    out.items = std::move(loaded);
    return out;
}

// A file that could not be read stays where it is, and this run never writes over it.
void ShelfStore::keep(Loaded& loaded, const QString& filePath, const QString& reason) {
    loaded.log.append(QStringLiteral("could not read shelf.json (") + reason +
                      QStringLiteral("); it is kept as it is"));
    loaded.writable = false;
    loaded.unwritableReason = QStringLiteral("%1 could not be read and is kept as it is").arg(filePath);
    loaded.problem = unreadableSentence(filePath, reason, std::nullopt);
}

// The file stays, under a new name beside it; if it cannot be moved, it is kept.
void ShelfStore::moveAside(Loaded& loaded, const QString& filePath, const QString& reason) {
    loaded.log.append(QStringLiteral("failed to decode shelf.json (") + reason +
                      QStringLiteral("); backing it up"));
    // A name of its own ("shelf.json.corrupt-<time>"), or the place of a copy kept
    // earlier with the very same bytes.
    QString error;
    const std::optional<QString> backup =
        DamagedFile::moveToOwnName(filePath, QStringLiteral(".corrupt"), &error);
    if (!backup) {
        loaded.log.append(QStringLiteral("the undecodable shelf.json could not be moved aside (") + error +
                          QStringLiteral(")"));
        keep(loaded, filePath, reason);
        return;
    }
    loaded.problem = unreadableSentence(filePath, reason, *backup);
}

std::optional<QString> ShelfStore::writeItems(const QString& filePath, const QList<ShelfItem>& items) {
    // The file goes out a buffer at a time as its entries are encoded: no copy of the
    // whole is made, which a Tray of thousands of entries would keep in memory after.
    const zand::files::ContentWriter contents =
        [&items](const std::function<bool(std::string_view)>& put) -> std::optional<std::string> {
        constexpr std::size_t kBuffer = 64 * 1024;
        std::string buffer;
        buffer.reserve(kBuffer);
        qint64 total = 0;
        bool failed = false;
        const bool whole = eachPiece(items, [&](std::string_view piece) {
            total += static_cast<qint64>(piece.size());
            if (total > kFileSizeLimit)
                return false;
            if (buffer.size() + piece.size() > kBuffer && !buffer.empty()) {
                failed = !put(buffer);
                buffer.clear();
            }
            if (!failed && piece.size() >= kBuffer)
                failed = !put(piece);
            else if (!failed)
                buffer.append(piece);
            return !failed;
        });
        if (!whole && !failed)
            return std::string("the Tray would pass 16 MiB");
        if (!failed && !buffer.empty())
            (void)put(buffer);
        return std::nullopt;
    };
    return AtomicFile::write(filePath, contents, nullptr, 0600);
}

bool ShelfStore::written(const std::optional<QString>& error) {
    if (error) {
        dirty_ = true;
        log(QStringLiteral("save failed: ") + *error);
        saveFailure_ = *error;
        notice_->report(
            QStringLiteral(
                "KyroZand could not save the Tray to %1 (%2). Its changes last only until KyroZand quits.")
                .arg(filePath_, *error));
        return false;
    }
    dirty_ = false;
    saveFailure_.clear();
    notice_->report({});
    return true;
}

bool ShelfStore::writeNow() {
    if (!writable_) {
        dirty_ = true;
        log(QStringLiteral("save failed: ") + unwritableReason_);
        // The notice already says that the file is kept and not written over.
        saveFailure_ = unwritableReason_;
        return false;
    }
    return written(writeItems(filePath_, items_));
}

void ShelfStore::save() {
    // Nothing is written over a file not yet read: every change made meanwhile waits
    // for the load and saves after it.
    if (loading_)
        return;
    dirty_ = true;
    if (threading_ == Threading::callerThread || !writable_) {
        (void)writeNow();
        Q_EMIT saved();
        return;
    }
    // One write at a time; changes made meanwhile go out together after it.
    saveWanted_ = true;
    if (!writing_)
        startWrite();
}

void ShelfStore::startWrite() {
    saveWanted_ = false;
    writing_ = true;
    try {
        // The list is shared with the thread, not copied: a change here afterwards
        // copies it for itself.
        writer_ = std::thread([this, items = items_] {
            writeResult_ = writeItems(filePath_, items);
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (writing_)
                        writeFinished();
                },
                Qt::QueuedConnection);
        });
    } catch (const std::system_error& e) {
        // No thread to be had: the file is written here, now.
        log(QStringLiteral("cannot start the writer (%1); saving on the main thread").arg(e.what()));
        writing_ = false;
        (void)writeNow();
        Q_EMIT saved();
    }
}

void ShelfStore::writeFinished() {
    joinWriter();
    writing_ = false;
    (void)written(writeResult_);
    Q_EMIT saved();
    if (saveWanted_) {
        dirty_ = true;
        startWrite();
    }
}

void ShelfStore::joinWriter() {
    if (writer_.joinable())
        writer_.join();
}

void ShelfStore::flush() {
    drainIntake();
    // Changes made while the file is read are lost unless it arrives: it is waited
    // for, a little.
    if (!pending_.isEmpty())
        (void)awaitLoad();
    // What waited for the file is added now, at once.
    drainIntake();
    if (writing_) {
        joinWriter();
        writing_ = false;
        (void)written(writeResult_);
    }
    const bool wanted = std::exchange(saveWanted_, false);
    if (std::exchange(saveWhenHeld_, false) || wanted)
        (void)writeNow();
}

void ShelfStore::saveAtQuit() {
    flush();
    if (loading_) {
        // The file is still being read: it is not written over, and what waited for it
        // is lost.
        if (pending_.isEmpty())
            return;
        pending_.clear();
        log(QStringLiteral("save failed: shelf.json was still being read at quit"));
        notice_->reportAtQuit(QStringLiteral("KyroZand could not save the Tray to %1 before quitting (its "
                                             "file was still being read). The changes since KyroZand "
                                             "started are lost.")
                                  .arg(filePath_));
        return;
    }
    if (!dirty_)
        return;
    if (writeNow())
        return;
    notice_->reportAtQuit(
        QStringLiteral("KyroZand could not save the Tray to %1 before quitting (%2). The changes "
                       "since the last save are lost.")
            .arg(filePath_, saveFailure_));
}

void ShelfStore::changed() {
    Q_EMIT itemsChanged();
    save();
}

void ShelfStore::insert(ShelfItem item) {
    insert(std::move(item), std::nullopt, std::nullopt);
}

void ShelfStore::insert(ShelfItem item, std::optional<std::uint64_t> textHash, std::optional<qint64> size) {
    if (loading_) {
        pending_.append([this, item = std::move(item), textHash, size]() mutable {
            insert(std::move(item), textHash, size);
        });
        return;
    }
    // Added after the files of a paste or drop still coming in, as it came after them.
    if (!intake_.isEmpty()) {
        intake_.append(std::move(item));
        return;
    }
    if (merge_ || !merges_.isEmpty()) {
        queueMerge({prepared(std::move(item))});
        return;
    }
    // A text's hash is taken once, not again for every text on the shelf.
    if (item.isText() && !textHash)
        textHash = ShelfItem::stableHash(item.text());
    for (qsizetype i = 0; i < items_.size(); ++i) {
        const ShelfItem& entry = items_.at(i);
        const bool same = textHash
                              ? entry.isText() && (entry.text() == item.text() ||
                                                        ShelfItem::stableHash(entry.text()) == *textHash)
                              : entry.isSameEntry(item);
        if (same) {
            if (item.id != entry.id)
                hold_->release(item.id);
            ShelfItem existing = items_.takeAt(i);
            existing.addedAt = zand::Date::now();
            items_.prepend(std::move(existing));
            changed();
            return;
        }
    }
    // Only a growing shelf can pass the size limit: an entry that would take the file
    // past it is not added, so the shelf never holds more than its file can.
    if (!size)
        size = blockSize(item);
    if (fileSize(blockBytes_ + *size, items_.size() + 1) > kFileSizeLimit) {
        hold_->release(item.id);
        log(QStringLiteral("not added: the shelf would pass 16 MiB"));
        tellFull(true);
        return;
    }
    blockBytes_ += *size;
    items_.prepend(std::move(item));
    changed();
}

ShelfStore::PreparedText ShelfStore::prepareText(const ClipboardText& text) {
    const bool latin1 =
        text.latin1 || !zand::text::isValidUtf8(std::string_view(text.bytes.constData(), text.bytes.size()));
    const auto made = textOrLink(latin1 ? QString::fromLatin1(text.bytes) : QString::fromUtf8(text.bytes));
    PreparedText out;
    if (const auto* url = std::get_if<QUrl>(&made)) {
        out.link = *url;
    } else if (const auto* trimmed = std::get_if<QString>(&made)) {
        out.hash = ShelfItem::stableHash(*trimmed);
        out.text =
            prepared(newItem(ShelfItem::Kind::text(*trimmed), ShelfItem::displayNameForText(*trimmed)));
    }
    return out;
}

void ShelfStore::pasteText(const ClipboardText& text) {
    ++preparingTexts_;
    const auto take = [this](PreparedText prepared) {
        --preparingTexts_;
        if (prepared.link)
            addLink(*prepared.link);
        else if (prepared.text)
            insert(std::move(prepared.text->item), prepared.hash, prepared.text->size);
    };
    // A long text is decoded, trimmed, hashed and measured for the file aside; only
    // its entry comes back.
    if (!aside([text] { return prepareText(text); }, take))
        take(prepareText(text));
}

qint64 ShelfStore::room() const {
    if (loading_)
        return kFileSizeLimit;
    return std::max<qint64>(0, kFileSizeLimit - fileSize(blockBytes_, items_.size()));
}

void ShelfStore::tellFull(bool nothingAdded) {
    setProblem(nothingAdded ? QStringLiteral("This does not fit in the Tray (it keeps at most 16 MiB). "
                                             "Nothing was added.")
                            : QStringLiteral("Not everything fits in the Tray (it keeps at most 16 MiB): "
                                             "what did not fit was not added."));
}

ShelfStore::Prepared ShelfStore::prepared(ShelfItem item) {
    Prepared out;
    out.key = item.identityKey();
    out.size = blockSize(item);
    out.item = std::move(item);
    return out;
}

void ShelfStore::insertAll(QList<Prepared> batch) {
    if (batch.isEmpty())
        return;
    if (loading_) {
        pending_.append([this, batch = std::move(batch)]() mutable { insertAll(std::move(batch)); });
        return;
    }
    // One alone goes in at once, unless batches before it are still being added.
    if (batch.size() == 1 && !merge_ && merges_.isEmpty()) {
        insert(std::move(batch.first().item));
        return;
    }
    queueMerge(std::move(batch));
}

void ShelfStore::queueMerge(QList<Prepared> batch) {
    // A batch looked at while another is being added waits for it: each is a change of
    // its own, in the order they came.
    const bool few = batch.size() <= kIntakeAtOnce;
    merges_.append(std::move(batch));
    if (merge_ || merges_.size() > 1)
        return;
    // A few are added at once, as a single one is; many a slice per turn, the first now.
    if (!mergeSlice(!few))
        scheduleIntake();
}

bool ShelfStore::mergeSlice(bool bounded) {
    if (!merge_) {
        if (merges_.isEmpty())
            return true;
        merge_ = std::make_unique<Merge>();
        merge_->batch = merges_.takeFirst();
        merge_->start(items_, blockBytes_);
    }
    Merge& m = *merge_;
    // The entries changed since the merge began (removed, repaired, a move followed):
    // it begins again on them.
    // Entries that keep changing (files renamed over and over) would start it again
    // for ever: after a few times it is worked out in one go.
    if (!m.isOn(items_)) {
        m.start(items_, blockBytes_);
        if (++m.restarts > kMergeRestarts)
            bounded = false;
    }
    // A slice ends at its time; each step is a lookup or a move, so the clock is read
    // every few of them.
    const auto started = std::chrono::steady_clock::now();
    int steps = 0;
    const auto more = [&] {
        if (!bounded || ++steps % 64 != 0)
            return true;
        return std::chrono::steady_clock::now() - started < kSliceTime;
    };
    // As if inserted one after the other, each to the front: the last one added ends
    // up first, and an entry added twice stands where its last addition puts it. The
    // new entries' keys and sizes were taken as they were looked at.
    for (; m.keyed < m.base.size(); ++m.keyed) {
        if (!more())
            return false;
        const QString key = m.base.at(m.keyed).identityKey();
        if (!m.existing.contains(key))
            m.existing.insert(key, m.keyed);
    }
    const zand::Date now = zand::Date::now();
    for (; m.next > 0; --m.next) {
        if (!more())
            return false;
        const Prepared& next = m.batch.at(m.next - 1);
        if (m.seen.contains(next.key)) {
            m.released.append(next.item.id);
            continue;
        }
        m.seen.insert(next.key);
        if (const auto at = m.existing.constFind(next.key); at != m.existing.cend()) {
            m.released.append(next.item.id);
            ShelfItem entry = m.base.at(*at);
            entry.addedAt = now;
            m.front.append(std::move(entry));
            m.taken[*at] = true;
            continue;
        }
        if (fileSize(m.bytes + next.size, m.count + 1) > kFileSizeLimit) {
            m.full = true;
            m.released.append(next.item.id);
            continue;
        }
        m.bytes += next.size;
        ++m.count;
        // Copied, not moved: a merge that begins again needs the batch whole.
        m.front.append(next.item);
    }
    m.placed = m.front.size();
    for (; m.rest < m.base.size(); ++m.rest) {
        if (!more())
            return false;
        if (!m.taken.at(m.rest))
            m.front.append(m.base.at(m.rest));
    }
    // Worked out: the change is made in one, as one, in a turn of its own when this
    // one has worked already.
    if (bounded && steps > kIntakeAtOnce)
        return false;
    const std::unique_ptr<Merge> done = std::move(merge_);
    for (const zand::Uuid& id : std::as_const(done->released))
        hold_->release(id);
    if (done->full) {
        log(QStringLiteral("not added: the shelf would pass 16 MiB"));
        tellFull(done->placed == 0);
    }
    // The snapshot lets go of the old list first, so the new one is not copied.
    done->base = {};
    items_ = std::move(done->front);
    blockBytes_ = done->bytes;
    changed();
    return merges_.isEmpty();
}

void ShelfStore::addFile(const QString& path) {
    if (path.isEmpty())
        return;
    addFileAt(ShelfPath::fromNative(QFile::encodeName(path)));
}

void ShelfStore::addFileURL(const QUrl& url) {
    if (const auto path = ShelfPath::fromUrl(url))
        addFileAt(*path);
    else
        log(QStringLiteral("not added: %1 names no file on this computer")
                .arg(url.toString(QUrl::FullyEncoded)));
}

void ShelfStore::addFileAt(const QString& path) {
    if (auto item = fileItem(path))
        insert(std::move(*item));
}

std::optional<ShelfItem> ShelfStore::fileItem(const QString& path) {
    if (path.isEmpty())
        return std::nullopt;
    const QString clean = standardized(path);
    if (!exists(clean))
        return std::nullopt;
    ShelfItem item = newItem(ShelfItem::Kind::file(ShelfBookmark::make(clean).value_or(QByteArray())),
                             ShelfPath::displayName(clean));
    if (item.displayName().isEmpty())
        item.setDisplayName(clean);
    item.setFilePath(clean);
    hold_->hold(item.id, ShelfPath::toNative(clean));
    return item;
}

void ShelfStore::takeIn(QList<Incoming> incoming) {
    intake_.append(std::move(incoming));
    if (!intakeScheduled_)
        takeInSlice();
}

void ShelfStore::scheduleIntake() {
    if (intakeScheduled_)
        return;
    intakeScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        intakeScheduled_ = false;
        takeInSlice();
    });
}

void ShelfStore::drainIntake() {
    while (isTakingIn())
        takeInSlice(false);
}

std::optional<QByteArrayView> ShelfStore::FileList::take() {
    qsizetype end = bytes.size();
    if (end > 0 && bytes.at(end - 1) == '\0')
        --end;
    while (next <= end) {
        qsizetype stop = bytes.indexOf('\n', next);
        if (stop < 0 || stop > end)
            stop = end;
        const QByteArrayView line = QByteArrayView(bytes).sliced(next, stop - next).trimmed();
        next = stop + 1;
        if (skip > 0) {
            --skip;
            continue;
        }
        if (!line.isEmpty())
            return line;
    }
    return std::nullopt;
}

void ShelfStore::takeInSlice(bool bounded) {
    // A batch looked at is added first: what was pasted first shows first.
    if (merge_ || !merges_.isEmpty()) {
        if (!mergeSlice(bounded) || !intake_.isEmpty())
            scheduleIntake();
        return;
    }
    // A slice ends at its count or its time, whichever comes first: on a busy machine
    // each file's few system calls take much longer.
    const auto started = std::chrono::steady_clock::now();
    int taken = 0;
    while (!intake_.isEmpty() && (!bounded || (taken < kIntakeSlice &&
                                               (taken < kIntakeAtOnce ||
                                                std::chrono::steady_clock::now() - started < kSliceTime)))) {
        Incoming& next = intake_.first();
        std::optional<ShelfItem> item;
        if (auto* list = std::get_if<FileList>(&next)) {
            // A list's lines are decoded here, a slice at a time.
            const std::optional<QByteArrayView> line = list->take();
            if (!line) {
                intake_.removeFirst();
                continue;
            }
            ++taken;
            if (!FileList::hasFileScheme(*line))
                continue;
            const QUrl url = QUrl::fromEncoded(line->toByteArray());
            if (url.isLocalFile())
                if (const auto path = ShelfPath::fromUrl(url))
                    item = fileItem(*path);
        } else {
            ++taken;
            if (const auto* path = std::get_if<QString>(&next)) {
                item = fileItem(*path);
            } else if (const auto* url = std::get_if<QUrl>(&next)) {
                if (const auto path = ShelfPath::fromUrl(*url))
                    item = fileItem(*path);
            } else {
                item = std::get<ShelfItem>(std::move(next));
            }
            intake_.removeFirst();
        }
        if (item)
            intakeItems_.append(prepared(std::move(*item)));
    }
    if (!intake_.isEmpty()) {
        // The rest on the next turns: the panel answers in between.
        scheduleIntake();
        return;
    }
    // All looked at: added as one change, worked out on the next turns.
    insertAll(std::exchange(intakeItems_, {}));
}

ShelfItem ShelfStore::linkItem(const QUrl& url) {
    const QString host = url.host();
    return newItem(ShelfItem::Kind::link(url), host.isEmpty() ? url.toString(QUrl::FullyEncoded) : host);
}

void ShelfStore::addLink(const QUrl& url) {
    if (!url.isValid() || url.isEmpty())
        return;
    insert(linkItem(url));
}

void ShelfStore::addText(const QString& text) {
    addTrimmedText(text.trimmed());
}

void ShelfStore::addTrimmedText(const QString& trimmed) {
    if (trimmed.isEmpty())
        return;
    insert(newItem(ShelfItem::Kind::text(trimmed), ShelfItem::displayNameForText(trimmed)));
}

void ShelfStore::remove(const QSet<zand::Uuid>& ids, StoredCopies copies) {
    if (ids.isEmpty() || deferred([this, ids, copies] { remove(ids, copies); }))
        return;
    QList<ShelfItem> removed;
    QList<ShelfItem> kept;
    for (qsizetype i = 0; i < items_.size(); ++i) {
        if (ids.contains(items_.at(i).id)) {
            removed.append(items_.at(i));
            blockBytes_ -= blockSize(items_.at(i));
            hold_->release(items_.at(i).id);
            gone_.remove(items_.at(i).id);
        } else {
            kept.append(items_.at(i));
        }
    }
    items_ = std::move(kept);
    if (!toHold_.isEmpty())
        toHold_.removeIf([&ids](const auto& entry) { return ids.contains(entry.first); });
    changed();
    if (copies == StoredCopies::kept)
        return;
    const QString storage = QFileInfo(storageDirectory_).canonicalFilePath();
    for (const ShelfItem& item : std::as_const(removed)) {
        if (!item.isStoredCopy || !item.hasFilePath() || storage.isEmpty())
            continue;
        // Links are resolved on both sides, so neither "..", a sibling folder whose name
        // merely begins the same, nor a link leading out can reach a file of the user's.
        const QString real = QFileInfo(*item.filePath()).canonicalFilePath();
        if (real.isEmpty() || !real.startsWith(storage + QLatin1Char('/')))
            continue;
        const QFileInfo target(*item.filePath());
        if (target.isDir() && !target.isSymLink())
            QDir(*item.filePath()).removeRecursively();
        else
            QFile::remove(*item.filePath());
    }
}

void ShelfStore::clear() {
    // The entries of the file still being read are cleared too, once they are in.
    if (deferred([this] { clear(); }))
        return;
    QSet<zand::Uuid> ids;
    for (const ShelfItem& item : std::as_const(items_))
        ids.insert(item.id);
    remove(ids);
}

std::optional<QString> ShelfStore::resolveAndRepair(ShelfItem& item, ShelfBookmark::FolderCache* folders) {
    if (!item.isFile())
        return std::nullopt;
    const QByteArray bookmark = item.bookmark();
    if (!bookmark.isEmpty()) {
        if (auto resolved = ShelfBookmark::resolve(bookmark, folders)) {
            QByteArray kept = bookmark;
            if (resolved->renewed) {
                kept = std::move(*resolved->renewed);
            } else if (resolved->stale) {
                if (auto fresh = ShelfBookmark::make(resolved->path))
                    kept = std::move(*fresh);
            }
            if (kept != bookmark || item.filePath() != resolved->path)
                item.setFile(std::move(kept), resolved->path);
            return std::move(resolved->path);
        }
    }
    if (const auto path = item.filePath(); path && exists(*path)) {
        if (auto fresh = ShelfBookmark::make(*path))
            item.setKind(ShelfItem::Kind::file(std::move(*fresh)));
        return path;
    }
    return std::nullopt;
}

std::optional<QUrl> ShelfStore::resolveURL(const ShelfItem& item) {
    if (item.isLink())
        return item.url();
    if (item.isText())
        return std::nullopt;
    std::optional<QString> path;
    qsizetype index = -1;
    for (qsizetype i = 0; i < items_.size(); ++i) {
        if (items_.at(i).id == item.id) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        ShelfItem copy = item;
        path = resolveAndRepair(copy);
    } else {
        // A held file that left its path is where its hold says, also when nothing told
        // of the move (no watch on its folder, or the notice not yet taken in).
        const ShelfItem& stored = items_.at(index);
        if (stored.isFile() && stored.hasFilePath() && hold_->isHeld(stored.id) &&
            !exists(*stored.filePath()) && followHeld(index))
            changed();
        ShelfItem repaired = items_.at(index);
        path = resolveAndRepair(repaired);
        const zand::Uuid id = repaired.id;
        setGone(id, !path);
        if (!path)
            hold_->release(id);
        else if (!hold_->isHeld(id) || repaired.filePath() != items_.at(index).filePath())
            hold_->hold(id, ShelfPath::toNative(*path));
        if (!(repaired == items_.at(index))) {
            replaceAt(index, std::move(repaired));
            changed();
        }
    }
    if (!path)
        return std::nullopt;
    return ShelfPath::toUrl(*path);
}

void ShelfStore::watchFolders() {
    QSet<QByteArray> folders;
    for (const ShelfItem& item : std::as_const(items_)) {
        if (item.isFile() && item.hasFilePath())
            folders.insert(folderOf(item.nativePath()));
    }
    watcher_->watch(folders);
    if (std::exchange(followsByWatch_, watcher_->watchesAll()) != followsByWatch_)
        Q_EMIT followingChanged();
}

void ShelfStore::holdSlice() {
    const auto started = std::chrono::steady_clock::now();
    const qsizetype most = std::min<qsizetype>(512, toHold_.size());
    qsizetype slice = 0;
    while (slice < most && (slice == 0 || std::chrono::steady_clock::now() - started < kSliceTime)) {
        const auto& [id, path] = toHold_.at(slice++);
        // An entry held already (a move followed meanwhile) is left as it is; removed
        // entries were taken out of the list.
        if (!hold_->isHeld(id) && !gone_.contains(id))
            hold_->hold(id, path);
    }
    toHold_.remove(0, slice);
    if (!toHold_.isEmpty()) {
        QTimer::singleShot(0, this, &ShelfStore::holdSlice);
        return;
    }
    // The list keeps its room when emptied (40 bytes an entry, 0.4 MB at 10,000), and
    // the paths it held lay above the entries: both go back to the system.
    toHold_ = {};
    ::malloc_trim(0);
    if (std::exchange(saveWhenHeld_, false) && dirty_)
        save();
}

void ShelfStore::scheduleFollow() {
    if (followScheduled_)
        return;
    followScheduled_ = true;
    QTimer::singleShot(kMoveSettleMs, this, &ShelfStore::followMoves);
}

void ShelfStore::replaceAt(qsizetype index, ShelfItem item) {
    blockBytes_ += blockSize(item) - blockSize(items_.at(index));
    items_[index] = std::move(item);
}

void ShelfStore::setGone(const zand::Uuid& id, bool gone) {
    if (gone == gone_.contains(id))
        return;
    if (gone)
        gone_.insert(id);
    else
        gone_.remove(id);
    Q_EMIT goneChanged();
}

namespace {

// Whether `path` or a folder above it is among `paths`.
bool touches(const QSet<QByteArray>& paths, QByteArray path) {
    while (!path.isEmpty()) {
        if (paths.contains(path))
            return true;
        const qsizetype slash = path.lastIndexOf('/');
        if (slash <= 0)
            return false;
        path.truncate(slash);
    }
    return false;
}

} // namespace

void ShelfStore::checkHeld(const QSet<QByteArray>& paths) {
    bool any = false;
    ShelfBookmark::FolderCache folders;
    for (qsizetype i = 0; i < items_.size(); ++i) {
        const ShelfItem& item = items_.at(i);
        if (item.isFile() && item.hasFilePath() && hold_->isHeld(item.id) &&
            touches(paths, item.nativePath()))
            any = lookAt(i, folders) || any;
    }
    if (any)
        changed();
}

bool ShelfStore::lookAt(qsizetype index, ShelfBookmark::FolderCache& folders) {
    const ShelfItem& item = items_.at(index);
    if (!item.isFile() || !item.hasFilePath())
        return false;
    const zand::Uuid id = item.id;
    if (!hold_->isHeld(id)) {
        // Not held (another mount): found again in its folder, or gone.
        ShelfItem repaired = item;
        const auto path = resolveAndRepair(repaired, &folders);
        setGone(id, !path);
        if (repaired == item)
            return false;
        replaceAt(index, std::move(repaired));
        return true;
    }
    const QByteArray native = item.nativePath();
    if (hold_->isAt(id, native))
        return false; // the held file is still at its path
    if (exists(*item.filePath())) {
        // The path decides while it holds anything: a file saved by putting the old one
        // aside and writing a new one keeps its entry at its path.
        ShelfItem repaired = item;
        (void)resolveAndRepair(repaired, &folders);
        hold_->hold(id, native);
        if (repaired == item)
            return false;
        replaceAt(index, std::move(repaired));
        return true;
    }
    return followHeld(index);
}

bool ShelfStore::followHeld(qsizetype index) {
    const zand::Uuid id = items_.at(index).id;
    const auto place = hold_->place(id);
    if (!place)
        return false; // no longer held: followed as an entry on another mount
    if (place->gone) {
        setGone(id, true);
        return false;
    }
    ShelfItem moved = items_.at(index);
    const QString path = ShelfPath::fromNative(place->path);
    auto fresh = ShelfBookmark::make(path);
    moved.setFile(fresh ? std::move(*fresh) : moved.bookmark(), path);
    replaceAt(index, std::move(moved));
    setGone(id, false);
    return true;
}

void ShelfStore::lookAtFiles() {
    // The load looks at every file itself; a look meanwhile would find no entries.
    if (loading_)
        return;
    if (!watcher_->watchesAll() && watcher_->reopen())
        watchFolders();
    // A look under way starts again: a file moved meanwhile may lie among the entries
    // it has passed.
    lookNext_ = 0;
    lookSlice();
}

void ShelfStore::lookSlice() {
    if (lookNext_ < 0)
        return;
    // A slice of the entries per turn of the event loop: a Tray of 10,000 files is
    // looked at without holding the panel.
    const auto started = std::chrono::steady_clock::now();
    ShelfBookmark::FolderCache folders;
    bool any = false;
    qsizetype i = lookNext_;
    for (; i < items_.size(); ++i) {
        if (i > lookNext_ && std::chrono::steady_clock::now() - started >= kSliceTime)
            break;
        any = lookAt(i, folders) || any;
    }
    lookNext_ = i < items_.size() ? i : -1;
    if (any)
        changed();
    if (lookNext_ >= 0)
        QTimer::singleShot(0, this, &ShelfStore::lookSlice);
}

void ShelfStore::followMoves() {
    followScheduled_ = false;
    const QSet<QByteArray> touched = std::exchange(touched_, {});
    if (std::exchange(checkAll_, false)) {
        // Notices were lost: every entry is looked at.
        moves_.clear();
        lookNext_ = 0;
        lookSlice();
        return;
    }
    checkHeld(touched);
    // Entries not held: followed between the watched folders by the rename notices.
    const QList<std::pair<QByteArray, QByteArray>> moves = std::exchange(moves_, {});
    bool any = false;
    for (qsizetype i = 0; i < items_.size(); ++i) {
        const ShelfItem& item = items_.at(i);
        if (!item.isFile() || !item.hasFilePath() || hold_->isHeld(item.id))
            continue;
        const QByteArray old = item.nativePath();
        // Each rename in turn: a file renamed twice, or inside a renamed folder.
        QByteArray now = old;
        for (const auto& [from, to] : moves) {
            if (now == from || (now.startsWith(from) && now.at(from.size()) == '/'))
                now = to + now.mid(from.size());
        }
        const zand::Uuid id = item.id;
        if (now == old) {
            // Moved or deleted out of reach: gone until found again.
            if (touches(touched, old))
                setGone(id, !exists(*item.filePath()));
            continue;
        }
        // Followed only while the old path stays empty, and only to the same file.
        const QString moved = ShelfPath::fromNative(now);
        if (exists(*item.filePath()))
            continue;
        const QByteArray bookmark = item.bookmark();
        if (!(bookmark.isEmpty() ? exists(moved) : ShelfBookmark::names(bookmark, moved))) {
            setGone(id, true);
            continue;
        }
        ShelfItem repaired = item;
        auto fresh = ShelfBookmark::make(moved);
        repaired.setFile(fresh ? std::move(*fresh) : bookmark, moved);
        replaceAt(i, std::move(repaired));
        hold_->hold(id, now);
        setGone(id, false);
        any = true;
    }
    if (any)
        changed();
}

std::optional<QUrl> ShelfStore::readableURL(const ShelfItem& item) {
    std::optional<QUrl> url = resolveURL(item);
    if (!url || !url->isLocalFile())
        return url;
    const std::optional<QString> path = ShelfPath::fromUrl(*url);
    if (!path || ShelfPath::isPlain(*path))
        return url;
    // Qt's file functions cannot spell this name: they are given a link to it, named as
    // the Tray shows it, in the user's private folder (one folder per entry, so two
    // names shown alike do not meet).
    const auto base = AppPaths::privateTemporary();
    if (!base)
        return std::nullopt;
    const QString folder =
        *base + QStringLiteral("/KyroZandQuickLook/") + QString::fromStdString(item.id.text());
    if (!AppPaths::makeDirectory(folder, 0700))
        return std::nullopt;
    const QString link = folder + QLatin1Char('/') + sanitizeFilename(ShelfPath::displayName(*path));
    const QByteArray aside = QFile::encodeName(link + QStringLiteral(".new"));
    ::unlink(aside.constData());
    if (::symlink(ShelfPath::toNative(*path).constData(), aside.constData()) != 0 ||
        ::rename(aside.constData(), QFile::encodeName(link).constData()) != 0) {
        log(QStringLiteral("cannot make a readable link to %1: %2")
                .arg(ShelfPath::displayName(*path), QString::fromLocal8Bit(std::strerror(errno))));
        ::unlink(aside.constData());
        return std::nullopt;
    }
    return QUrl::fromLocalFile(link);
}

// --- stored copies -----------------------------------------------------------------

QString ShelfStore::sanitizeFilename(const QString& name) {
    static const QString replaced = QStringLiteral("/:\\?%*|\"<>");
    QString out = name;
    for (QChar& c : out) {
        if (replaced.contains(c))
            c = QLatin1Char('-');
    }
    if (out.isEmpty())
        return QStringLiteral("Item");
    const std::string utf8 = out.toStdString();
    if (zand::text::hasAtMostCharacters(utf8, 80))
        return out;
    return QString::fromStdString(zand::text::prefixCharacters(utf8, 80));
}

QString ShelfStore::timestampString() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss"));
}

std::optional<QString> ShelfStore::writeStorageFile(const QByteArray& bytes, const QString& baseName,
                                                    const QString& fileExtension) const {
    // Pasted texts and images may be private: the folder is the user's alone.
    if (!AppPaths::makeDirectory(storageDirectory_, 0700)) {
        log(QStringLiteral("failed to store dropped data: ") + QString::fromLocal8Bit(std::strerror(errno)));
        return std::nullopt;
    }
    const QString name = sanitizeFilename(baseName);
    const QDir folder(storageDirectory_);
    QString candidate = folder.filePath(name + QLatin1Char('.') + fileExtension);
    for (qint64 n = 2; exists(candidate); ++n)
        candidate =
            folder.filePath(name + QLatin1Char(' ') + QString::number(n) + QLatin1Char('.') + fileExtension);
    if (const auto error = AtomicFile::write(candidate, bytes, 0600)) {
        log(QStringLiteral("failed to store dropped data: ") + *error);
        return std::nullopt;
    }
    return candidate;
}

void ShelfStore::insertStoredCopy(const QString& writtenPath) {
    const QString clean = standardized(writtenPath);
    if (!exists(clean))
        return;
    ShelfItem item = newItem(ShelfItem::Kind::file(ShelfBookmark::make(clean).value_or(QByteArray())),
                             QFileInfo(clean).fileName());
    item.setFilePath(clean);
    item.isStoredCopy = true;
    hold_->hold(item.id, ShelfPath::toNative(clean));
    insert(std::move(item));
}

void ShelfStore::addData(const QByteArray& bytes, const std::optional<QString>& mimeType,
                         const std::optional<QString>& suggestedName) {
    if (bytes.isEmpty())
        return;
    QString extension = QStringLiteral("bin");
    if (mimeType && !mimeType->isEmpty()) {
        const QMimeType type = QMimeDatabase().mimeTypeForName(*mimeType);
        if (type.isValid() && !type.preferredSuffix().isEmpty())
            extension = type.preferredSuffix();
    }
    QString base;
    if (suggestedName && !suggestedName->isEmpty()) {
        base = *suggestedName;
        const qsizetype slash = base.lastIndexOf(QLatin1Char('/'));
        const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
        if (dot > slash + 1)
            base.truncate(dot);
    } else {
        base = QStringLiteral("Dropped ") + timestampString();
    }
    if (const auto written = writeStorageFile(bytes, base, extension))
        insertStoredCopy(*written);
}

} // namespace kyrozand
