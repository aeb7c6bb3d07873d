#include "Features/Notes/NotesStore.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "Features/Notes/FileManagerReveal.h"
#include "Features/Notes/NotesFileBackup.h"
#include "Support/AppPaths.h"
#include "Support/AtomicFile.h"
#include "Support/DamagedFile.h"
#include "Support/FileNotice.h"
#include "Support/MainScheduler.h"
#include "Support/OffThreadRead.h"
#include "zand/JsonChecked.h"
#include "zand/JsonString.h"

namespace kyrozand {

// A key typed into a text that a write on its way still shares gives the store a text of
// its own, a copy of the whole. Into fresh memory that copy held the panel 0.2-1.3 s for a
// 20 MB note, nearly all of it the first touch of each page (a block this large is mapped
// anew by the allocator and given back to the system when freed); into memory the program
// already holds it is a plain copy of some milliseconds. So the text a write laid out,
// once the store has moved on from it, is kept here for the next such key instead of
// being freed; and the first write of a long text touches a buffer of its size.
struct NotesSpareText {
    // Shorter texts come from the heap, whose pages are the program's own already.
    static constexpr qsizetype kLongText = 128 * 1024;

    // The spare, if any fits a text of `size` characters; taken out, the main thread's
    // own. One far larger stays for the long note it was kept for.
    QString takeFor(qsizetype size) {
        const std::lock_guard guard(lock);
        if (text.capacity() > 2 * size + kLongText)
            return {};
        return std::exchange(text, QString());
    }

    // On the writing thread, once `notes` are laid out: the longest text the store no
    // longer holds is kept as the spare. Texts the store still holds are only read.
    // Returns the size of a spare to make after the write (none fits the longest text),
    // or 0.
    qsizetype keepAfterLayout(QList<NotesItem>& notes) {
        qsizetype longest = 0;
        for (const NotesItem& note : std::as_const(notes))
            longest = std::max(longest, note.text.size());
        QString kept;
        // While the list is shared with the store's, every text is the store's too.
        if (std::as_const(notes).isDetached()) {
            std::atomic_thread_fence(std::memory_order_acquire);
            for (NotesItem& note : notes) {
                if (note.text.size() >= kLongText && note.text.isDetached() &&
                    note.text.capacity() > kept.capacity())
                    std::swap(kept, note.text);
            }
        }
        QString dropped;
        const std::lock_guard guard(lock);
        if (longest < kLongText) {
            // No long text left: no memory kept for one.
            std::swap(dropped, text);
            return 0;
        }
        if (kept.capacity() > text.capacity() || text.capacity() > 2 * longest + kLongText) {
            std::swap(text, kept);
            std::swap(dropped, kept);
        }
        // `dropped` and `kept` are freed after the lock is let go.
        return text.capacity() >= longest ? 0 : longest + longest / 8;
    }

    // On the writing thread: a spare of `size` characters, its pages touched here.
    void make(qsizetype size) {
        if (size == 0)
            return;
        QString made(size, Qt::Uninitialized);
        std::fill(made.begin(), made.end(), QChar());
        const std::lock_guard guard(lock);
        if (made.capacity() > text.capacity())
            std::swap(text, made);
    }

    std::mutex lock;
    QString text;
};

namespace {

void log(const QString& line) {
    qWarning().noquote() << QStringLiteral("KyroZand Notes: ") + line;
}

QList<NotesItem> decodeNotes(const zand::json::Value& list) {
    const auto items = zand::json::decode<std::vector<NotesItem>>(list);
    return QList<NotesItem>(items.begin(), items.end());
}

// The object form with its version (any integer, not looked at further), else a bare
// list of notes. Which form a file is in shows at its top: an object fails with the
// object form's own error, which names the field and its value, where the list form's
// would only say that an object is not a list. The bytes are parsed once: a file that
// is no JSON at all fails both forms alike.
QList<NotesItem> decodeFile(std::string bytes) {
    const zand::json::Value document = zand::json::parseChecked(bytes);
    // The bytes go as soon as the document is made of them.
    std::string().swap(bytes);
    if (!document.is_object())
        return decodeNotes(document);
    const zand::json::ObjectReader reader(document);
    (void)reader.required<long long>("version");
    return zand::json::withinKey("notes", [&] {
        const auto* notes = reader.find("notes");
        if (notes == nullptr)
            zand::json::throwMissingKey("notes");
        return decodeNotes(*notes);
    });
}

// How far two texts are the same from the start and from the end, without the two
// overlapping and without splitting a surrogate pair: what lies between is what changed.
struct CommonEnds {
    qsizetype head = 0;
    qsizetype tail = 0;
};
CommonEnds commonEnds(QStringView before, QStringView after) {
    const qsizetype shorter = std::min(before.size(), after.size());
    CommonEnds ends;
    while (ends.head < shorter && before[ends.head] == after[ends.head])
        ++ends.head;
    if (ends.head > 0 && before[ends.head - 1].isHighSurrogate())
        --ends.head;
    while (ends.tail < shorter - ends.head &&
           before[before.size() - 1 - ends.tail] == after[after.size() - 1 - ends.tail])
        ++ends.tail;
    if (ends.tail > 0 && before[before.size() - ends.tail].isLowSurrogate())
        --ends.tail;
    return ends;
}

// Where an unreadable file went: `error` when it could not be kept aside.
struct KeptFile {
    std::optional<QString> error;
    QString keptAs;
    std::optional<QString> earlierCopy;
};

// A copy from an earlier damage keeps a name of its own: it may hold the only text. A
// kept copy with the very same bytes (under the backup name or a dated one) stays where
// it is; the move then only replaces it with itself.
KeptFile keepUnreadable(const QString& path, const QString& backup) {
    KeptFile kept;
    const DamagedFile::Room room = DamagedFile::makeRoom(backup, path);
    kept.earlierCopy = room.earlierCopy;
    if (!room.ready) {
        kept.error = room.error;
        return kept;
    }
    kept.keptAs = room.keepAs;
    // Moved, not copied, as the other stores do: the bytes are kept once, and the next
    // start finds no damaged file to keep again.
    kept.error = NotesFileBackup::moveAside(path, kept.keptAs);
    return kept;
}

QString unreadableSentence(const QString& path, const QString& reason, const std::optional<QString>& keptAs,
                           const std::optional<QString>& earlierCopy) {
    if (keptAs && earlierCopy)
        return QStringLiteral("KyroZand could not read your notes in %1 (%2), so the list starts empty. "
                              "The file was kept as %3, and the earlier damaged copy as %4.")
            .arg(path, reason, *keptAs, *earlierCopy);
    if (keptAs)
        return QStringLiteral("KyroZand could not read your notes in %1 (%2), so the list starts empty. "
                              "The file was kept as %3.")
            .arg(path, reason, *keptAs);
    return QStringLiteral(
               "KyroZand could not read your notes in %1 (%2), so the list starts empty. The file "
               "is kept as it is and is not written over: new notes last only until KyroZand quits.")
        .arg(path, reason);
}

// The pretty form of {"notes": [each note's toJson()], "version": 1}, laid out here
// straight from the notes: building the document as values first copied every text
// twice more and cost several times the write itself at the file's limit.
void encodeFile(const QList<NotesItem>& notes, std::string& out) {
    out.clear();
    if (notes.isEmpty()) {
        out += "{\n  \"notes\" : [],\n  \"version\" : 1\n}";
        return;
    }
    qsizetype textBytes = 0;
    for (const NotesItem& note : notes)
        textBytes += note.text.size();
    out.reserve(static_cast<std::size_t>(textBytes) + static_cast<std::size_t>(notes.size()) * 200 + 64);
    out += "{\n  \"notes\" : [";
    for (qsizetype i = 0; i < notes.size(); ++i) {
        const NotesItem& note = notes[i];
        if (i > 0)
            out.push_back(',');
        out += "\n    {\n      \"createdAt\" : \"";
        out += note.createdAt.iso8601();
        out += "\",\n      \"id\" : \"";
        out += note.id.text();
        out += "\",\n      \"text\" : ";
        // Straight from UTF-16: a UTF-8 copy of every text first cost more than the write.
        zand::json::appendString(out, std::u16string_view(QStringView(note.text).utf16(),
                                                          static_cast<std::size_t>(note.text.size())));
        out += ",\n      \"updatedAt\" : \"";
        out += note.updatedAt.iso8601();
        out += "\"\n    }";
    }
    out += "\n  ],\n  \"version\" : 1\n}";
}

// Lays out and writes a copy of the list; the error, or nothing. The list is let go of
// once it is laid out, before the bytes go to disk: its texts, up to twice the size of
// the file, are not held for as long as the write takes on a busy disk.
std::optional<QString> encodeAndWrite(const QString& path, QList<NotesItem> notes, std::string& encoded,
                                      NotesSpareText* spare = nullptr) {
    try {
        encodeFile(notes, encoded);
    } catch (const zand::json::EncodeError& e) {
        return QString::fromUtf8(e.what());
    }
    const qsizetype spareWanted = spare != nullptr ? spare->keepAfterLayout(notes) : 0;
    notes = QList<NotesItem>();
    std::optional<QString> error =
        AtomicFile::write(path, QByteArray::fromRawData(encoded.data(), static_cast<qsizetype>(encoded.size())));
    if (spare != nullptr)
        spare->make(spareWanted);
    return error;
}

NotesStore* madeShared = nullptr;

} // namespace

qint64 NotesStore::textSize(QStringView text) {
    // The writer's own encoding, a piece at a time: a piece never ends between the two
    // halves of a surrogate pair, and each adds its bytes but its two quotes.
    constexpr qsizetype kPiece = 64 * 1024;
    std::string encoded;
    qint64 size = 0;
    for (qsizetype at = 0; at < text.size();) {
        qsizetype length = std::min(kPiece, text.size() - at);
        if (at + length < text.size() && text[at + length - 1].isHighSurrogate())
            --length;
        encoded.clear();
        zand::json::appendString(
            encoded, std::u16string_view(text.sliced(at, length).utf16(), static_cast<std::size_t>(length)));
        size += static_cast<qint64>(encoded.size()) - 2;
        at += length;
    }
    return size;
}

qint64 NotesStore::fileSize(const QList<NotesItem>& notes) {
    // The file with every text empty, and the texts beside it.
    QList<NotesItem> bare = notes;
    qint64 texts = 0;
    for (NotesItem& note : bare) {
        texts += textSize(note.text);
        note.text = QString();
    }
    std::string encoded;
    encodeFile(bare, encoded);
    return static_cast<qint64>(encoded.size()) + texts;
}

// What reading the file found, on the load's thread.
struct NotesStore::LoadOutcome {
    QList<NotesItem> notes;
    // Why the file could not be read; empty when it was, or when there is none.
    QString error;
    // Where the unreadable file was kept, or why it could not be.
    KeptFile kept;
};

NotesStore& NotesStore::shared() {
    // Parented to the application so that it is gone before the application is.
    if (madeShared == nullptr) {
        madeShared = new NotesStore(defaultFilePath(), MainScheduler::system(), {},
                                    QCoreApplication::instance(), Threading::background);
        madeShared->notice().announce();
    }
    return *madeShared;
}

NotesStore* NotesStore::sharedIfMade() {
    return madeShared;
}

QString NotesStore::defaultFilePath() {
    return QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("notes.json"));
}

NotesStore::NotesStore(QString filePath, MainScheduler& scheduler, Clock clock, QObject* parent,
                       Threading threading)
    : QObject(parent), filePath_(std::move(filePath)), scheduler_(scheduler), clock_(std::move(clock)),
      threading_(threading), encoded_(std::make_shared<std::string>()), spare_(std::make_shared<NotesSpareText>()),
      writer_(std::make_unique<BackgroundWriter>(
          QStringLiteral("your notes"), [this] { return copy(); },
          [this](const BackgroundWriter::Outcome& outcome) { written(outcome); })) {
    connect(writer_.get(), &BackgroundWriter::writeEnded, this, &NotesStore::backgroundWriteEnded);
    notice_ = new FileNotice(QStringLiteral("KyroZand notes"), {}, {}, this);
    if (threading_ == Threading::background) {
        notice_->loading(QStringLiteral("Loading your notes\u2026"));
        load_ = std::make_unique<OffThreadRead>(
            filePath_, std::function<LoadOutcome()>([path = filePath_, backup = backupFilePath()] {
                return read(path, backup);
            }),
            std::function<void(LoadOutcome)>([this](LoadOutcome outcome) { takeLoad(std::move(outcome)); }));
    } else {
        takeLoad(read(filePath_, backupFilePath()));
    }
    // The delegate saves at quit as well; whichever runs second finds the store clean,
    // or tries once more after a failed write.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &NotesStore::saveAtQuit);
}

NotesStore::~NotesStore() {
    if (madeShared == this)
        madeShared = nullptr;
    // A write still in progress finishes on its own and tells nobody (the writer goes
    // with the store).
}

QString NotesStore::backupFilePath() const {
    return filePath_ + QStringLiteral(".corrupt");
}

zand::Date NotesStore::now() const {
    return clock_ ? clock_() : zand::Date::now();
}

NotesStore::LoadOutcome NotesStore::read(const QString& path, const QString& backup) {
    LoadOutcome outcome;
    AtomicFile::TextRead file = AtomicFile::readText(path, kFileSizeLimit);
    switch (file.status) {
    case AtomicFile::ReadResult::Status::Missing:
        return outcome;
    case AtomicFile::ReadResult::Status::TooLarge:
    case AtomicFile::ReadResult::Status::Failed:
        outcome.error = file.error;
        break;
    case AtomicFile::ReadResult::Status::Read:
        try {
            outcome.notes = decodeFile(std::move(file.bytes));
            return outcome;
        } catch (const zand::json::DecodeError& e) {
            outcome.error = QString::fromUtf8(e.what());
        } catch (const std::bad_alloc&) {
            outcome.error = QStringLiteral("there was not enough memory to read it");
        }
        break;
    }
    log(QStringLiteral("load failed, keeping corrupt file aside: ") + outcome.error);
    // Until the file is kept aside, no save may replace the only copy of the user's
    // notes; a failed move is tried again at each save.
    outcome.kept = keepUnreadable(path, backup);
    return outcome;
}

void NotesStore::takeLoad(LoadOutcome outcome) {
    // The load goes first: whatever follows sees the file read.
    const std::unique_ptr<OffThreadRead> load = std::move(load_);
    // Notes made while the file was read are the newest: they stay in front.
    notes_.append(outcome.notes);
    QString sentence;
    if (!outcome.error.isEmpty()) {
        backupPending_ = outcome.kept.error.has_value();
        earlierBackup_ = outcome.kept.earlierCopy;
        keptAs_ = outcome.kept.keptAs;
        sentence = unreadableSentence(filePath_, outcome.error,
                                      backupPending_ ? std::nullopt : std::optional<QString>(keptAs_),
                                      earlierBackup_);
    }
    notice_->loadEnded(sentence);
    if (!load)
        return;
    Q_EMIT loaded();
    Q_EMIT notesChanged();
    if (std::exchange(revealWhenLoaded_, false))
        revealInFileManager();
    // A save that fell due meanwhile is written on the next turn, unless one was written
    // since (the reveal's, a quit's).
    if (saveWhenLoaded_)
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (std::exchange(saveWhenLoaded_, false))
                    saveInBackground();
            },
            Qt::QueuedConnection);
}

void NotesStore::finishLoading() {
    if (load_)
        load_->finish();
}

std::optional<NotesItem> NotesStore::note(const std::optional<zand::Uuid>& id) const {
    if (!id)
        return std::nullopt;
    for (const NotesItem& item : notes_)
        if (item.id == *id)
            return item;
    return std::nullopt;
}

NotesItem NotesStore::createNote(const QString& text) {
    const zand::Date date = now();
    NotesItem item{zand::Uuid::random(), text, date, date};
    notes_.prepend(item);
    changed();
    return item;
}

void NotesStore::updateText(const QString& text, const zand::Uuid& id) {
    for (NotesItem& item : notes_) {
        if (item.id != id)
            continue;
        if (item.text == text)
            return;
        // Told as the part that changed, so views of a long note need not take it whole.
        const CommonEnds ends = commonEnds(item.text, text);
        const QString removed =
            QStringView(item.text).sliced(ends.head, item.text.size() - ends.head - ends.tail).toString();
        const QString added =
            QStringView(text).sliced(ends.head, text.size() - ends.head - ends.tail).toString();
        item.text = text;
        item.updatedAt = now();
        edited(id, ends.head, removed, added);
        return;
    }
}

std::optional<NotesItem> NotesStore::duplicateNote(const zand::Uuid& id) {
    const std::optional<NotesItem> original = note(id);
    if (!original)
        return std::nullopt;
    const zand::Date date = now();
    NotesItem copy{zand::Uuid::random(), original->text, date, date};
    notes_.prepend(copy);
    changed();
    return copy;
}

void NotesStore::deleteNote(const zand::Uuid& id) {
    for (qsizetype i = 0; i < notes_.size(); ++i) {
        if (notes_.at(i).id == id) {
            notes_.removeAt(i);
            changed();
            return;
        }
    }
}

bool NotesStore::editText(const zand::Uuid& id, qsizetype position, qsizetype removed, const QString& added) {
    for (NotesItem& item : notes_) {
        if (item.id != id)
            continue;
        if (position < 0 || removed < 0 || position > item.text.size() - removed)
            return false;
        // A change of the editor's formatting only: the same characters again.
        if (removed == added.size() && QStringView(item.text).sliced(position, removed) == added)
            return true;
        const QString removedText = QStringView(item.text).sliced(position, removed).toString();
        const qsizetype size = item.text.size() - removed + added.size();
        QString spare;
        if (!item.text.isDetached() && size >= NotesSpareText::kLongText)
            spare = spare_->takeFor(size);
        if (!spare.isNull()) {
            // Shared, as with a write on its way: the text of its own is made in the spare.
            const QStringView text(item.text);
            spare.resize(0);
            spare.reserve(size);
            spare.append(text.first(position));
            spare.append(added);
            spare.append(text.sliced(position + removed));
            item.text = std::move(spare);
        } else {
            // In place: the text's memory is the store's own unless a save on its way
            // shares it.
            item.text.replace(position, removed, added.data(), added.size());
        }
        item.updatedAt = now();
        edited(id, position, removedText, added);
        return true;
    }
    return false;
}

bool NotesStore::takeEditMadeAhead(const zand::Uuid& id, std::uint64_t basis, qsizetype position,
                                   qsizetype removed, const QString& added, QString whole) {
    if (basis != changes_)
        return false;
    for (NotesItem& item : notes_) {
        if (item.id != id)
            continue;
        if (position < 0 || removed < 0 || position > item.text.size() - removed ||
            whole.size() != item.text.size() - removed + added.size())
            return false;
        const QString removedText = QStringView(item.text).sliced(position, removed).toString();
        // The whole text was laid out elsewhere: no copy of a long text, and none of its
        // memory first touched, on the main thread.
        item.text = std::move(whole);
        item.updatedAt = now();
        edited(id, position, removedText, added);
        return true;
    }
    return false;
}

void NotesStore::changed() {
    Q_EMIT notesChanged();
    scheduleSave();
}

void NotesStore::edited(const zand::Uuid& id, qsizetype position, const QString& removed,
                        const QString& added) {
    // Told as narrow as it is: the editor reports a paste or an undo over more than it
    // changed (the lines whose layout it touched), and another view's cursor inside
    // that stretch would be thrown to its start.
    const CommonEnds ends = commonEnds(removed, added);
    if (ends.head == 0 && ends.tail == 0)
        Q_EMIT textEdited(id, position, removed, added);
    else
        Q_EMIT textEdited(id, position + ends.head,
                          removed.sliced(ends.head, removed.size() - ends.head - ends.tail),
                          added.sliced(ends.head, added.size() - ends.head - ends.tail));
    changed();
}

void NotesStore::scheduleSave() {
    dirty_ = true;
    ++changes_;
    saveTask_.reset();
    saveTask_ = scheduler_.after(kSaveDelay, [this] {
        // Dropping the task from inside its own work is allowed.
        saveInBackground();
    });
    // Typing without a pause restarts the quiet-time save at every key; this one is not
    // restarted, so a long burst is written every two seconds all the same.
    if (!longestWaitTask_)
        longestWaitTask_ = scheduler_.after(kLongestSaveWait, [this] { saveInBackground(); });
}

void NotesStore::saveInBackground() {
    saveTask_.reset();
    longestWaitTask_.reset();
    // Nothing is written before the file has been read: it would replace the notes in it.
    if (loading()) {
        saveWhenLoaded_ = true;
        return;
    }
    if (threading_ == Threading::callerThread) {
        saveNow();
        return;
    }
    writer_->writeLater();
}

std::optional<BackgroundWriter::Copy> NotesStore::copy() {
    // A rename beside the file, done here so that the store knows before it writes.
    if (!dirty_ || !unreadableFileKept())
        return std::nullopt;
    return BackgroundWriter::Copy{[path = filePath_, notes = notes_, encoded = encoded_,
                                   spare = spare_]() mutable {
                                      // The copy shares every text with the list; a note typed in
                                      // meanwhile gets its own text, the copy keeps the one it was
                                      // made with until it is laid out.
                                      return encodeAndWrite(path, std::exchange(notes, {}), *encoded,
                                                            spare.get());
                                  },
                                  changes_};
}

void NotesStore::written(const BackgroundWriter::Outcome& outcome) {
    if (outcome.error)
        saveFailed(*outcome.error);
    else
        saveSucceeded(outcome.changes);
}

void NotesStore::saveSucceeded(std::uint64_t changes) {
    // Changes made after the copy was taken wait for their own save.
    if (changes == changes_)
        dirty_ = false;
    saveFailure_.clear();
    notice_->report({});
}

bool NotesStore::unreadableFileKept() {
    if (!backupPending_)
        return true;
    const KeptFile kept = keepUnreadable(filePath_, backupFilePath());
    if (kept.earlierCopy)
        earlierBackup_ = kept.earlierCopy;
    if (kept.error) {
        log(QStringLiteral("save failed: ") + *kept.error);
        // The notice already says that the file is kept and not written over.
        saveFailure_ = QStringLiteral("%1 could not be read and is kept as it is").arg(filePath_);
        return false;
    }
    keptAs_ = kept.keptAs;
    backupPending_ = false;
    return true;
}

void NotesStore::saveNow() {
    // The notes in the file are saved with the ones made meanwhile: the reading is
    // waited for (it has started; a quit without changes never comes here).
    finishLoading();
    saveTask_.reset();
    longestWaitTask_.reset();
    saveWhenLoaded_ = false;
    if (!unreadableFileKept())
        return;
    // Also when nothing changed: the caller wants the file there.
    writer_->writeNow({[this] { return encodeAndWrite(filePath_, notes_, *encoded_); }, changes_});
}

void NotesStore::saveFailed(const QString& reason) {
    log(QStringLiteral("save failed: ") + reason);
    saveFailure_ = reason;
    notice_->report(
        QStringLiteral(
            "KyroZand could not save your notes to %1 (%2). Your changes last only until KyroZand quits.")
            .arg(filePath_, reason));
}

void NotesStore::saveAtQuit() {
    if (dirty_)
        saveNow();
    // A write still on its way has landed before this one or will be dropped; nothing it
    // tells is wanted after the last save, and a later save is made here.
    writer_->stop();
    if (!dirty_)
        return;
    notice_->reportAtQuit(
        QStringLiteral("KyroZand could not save your notes to %1 before quitting (%2). The changes "
                       "since the last save are lost.")
            .arg(filePath_, saveFailure_));
}

void NotesStore::revealInFileManager() {
    if (loading()) {
        revealWhenLoaded_ = true;
        return;
    }
    if (dirty_ || !QFileInfo::exists(filePath_))
        saveNow();
    if (revealer_)
        revealer_(filePath_);
    else
        FileManagerReveal::show(filePath_);
}

} // namespace kyrozand
