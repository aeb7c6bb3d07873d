/*
 * Keeps the settings as one JSON object in memory: the constructor loads it, typed getters read
 * it, and the setters put their values in through store(). A real change marks the object dirty,
 * raises a change counter and queues one flush for the end of the event-loop turn. That flush
 * takes a self-contained copy for the BackgroundWriter, whose outcome comes back through written()
 * and either clears the dirty mark or sets the problem sentence. Where a load had to leave an
 * unreadable file in place, copy() yields nothing for the rest of the run, so no path reaches the
 * disk.
 */
#include "Support/UserDefaults.h"

#include <cmath>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>
#include <QtDebug>

#include "Support/AppPaths.h"
#include "Support/AtomicFile.h"
#include "Support/DamagedFile.h"
#include "zand/JsonChecked.h"

namespace kyrozand {

namespace json = zand::json;

namespace {

const char* const kBytesMember = "$base64";

std::string keyOf(const QString& key) {
    return key.toStdString();
}

// `keptAs` is the new name after a successful move, or the original path when the file could not
// be moved.
QString unreadableSentence(const QString& keptAs) {
    return QStringLiteral("KyroZand could not read its settings and started with the defaults. "
                          "The old file was kept as %1.")
        .arg(keptAs);
}

void logLine(const QString& line) {
    qWarning().noquote() << QStringLiteral("KyroZand: ") + line;
}

// Walks arrays and objects to any depth and stops at the first bad number: {"a": [1.5, infinity]}
// goes object, array, infinity, and answers false. Integers, texts, Booleans and null pass.
bool allNumbersFinite(const json::Value& value) {
    if (value.is_number_float())
        return std::isfinite(value.get<double>());
    if (value.is_structured()) {
        for (const auto& member : value)
            if (!allNumbersFinite(member))
                return false;
    }
    return true;
}

} // namespace

UserDefaults& UserDefaults::shared() {
    // The pointer is set once and not reset when the application object deletes its child, so
    // shared() must not be used after that. The first call needs the application to exist already:
    // with a null instance the object gets no parent, and the constructor has no aboutToQuit to
    // connect to.
    static UserDefaults* instance = [] {
        auto* defaults = new UserDefaults(AppPaths::userDefaultsFile(), QCoreApplication::instance(),
                                          Threading::background);
        return defaults;
    }();
    return *instance;
}

UserDefaults::UserDefaults(QString filePath, QObject* parent, Threading threading)
    : QObject(parent), path_(std::move(filePath)), threading_(threading),
      writer_(std::make_unique<BackgroundWriter>(
          QStringLiteral("the settings"), [this] { return copy(); },
          [this](const BackgroundWriter::Outcome& outcome) { written(outcome); })) {
    connect(writer_.get(), &BackgroundWriter::writeEnded, this, &UserDefaults::backgroundWriteEnded);
    // A load failure sets `problem_` without emitting problemChanged, as nobody can be connected
    // during construction; owners ask problem() afterwards.
    load();
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &UserDefaults::stopBackgroundWrites);
}

UserDefaults::~UserDefaults() {
    // After a quit this is the second run. flush() then writes only if something changed since, or
    // if the last save did not succeed and left `dirty_` set.
    stopBackgroundWrites();
}

void UserDefaults::stopBackgroundWrites() {
    // The newest settings are written here, after a write in progress has landed; from
    // then on every write is made here, and none is left to a thread while the process
    // ends.
    flush();
    writer_->stop();
}

void UserDefaults::load() {
    const auto result = AtomicFile::read(path_, kFileSizeLimit);
    switch (result.status) {
    // A first start is no problem to report: `values_` stays the empty object and `writable_`
    // stays true, so the first change creates the file.
    case AtomicFile::ReadResult::Status::Missing:
        return;
    case AtomicFile::ReadResult::Status::TooLarge:
        moveDamagedFileAside(result.error);
        return;
    case AtomicFile::ReadResult::Status::Failed:
        // Not damaged, only out of reach (no permission, not a regular file): the file
        // stays where it is, for the user to mend, and this run never writes over it.
        writable_ = false;
        problem_ = QStringLiteral("KyroZand could not read its settings in %1 (%2) and started with the "
                                  "defaults. The file is kept as it is and is not written over: changes last "
                                  "only until KyroZand quits.")
                       .arg(path_, result.error);
        logLine(QStringLiteral("the settings file %1 could not be read (%2); it is kept as it is. Settings "
                               "start from their defaults and are not saved until the next start.")
                    .arg(path_, result.error));
        return;
    case AtomicFile::ReadResult::Status::Read:
        break;
    }
    try {
        // Checked whole before any of it is built: a damaged file at the size limit is refused
        // after one pass that allocates nothing, where building its document first (every
        // window waits for the settings) and freeing it again cost hundreds of milliseconds.
        json::Value document =
            json::parseChecked(std::string_view(result.bytes.constData(), result.bytes.size()));
        // Valid JSON such as [1, 2] gets this far, but find() and store() look members up by key
        // and need an object at the top.
        if (!document.is_object()) {
            moveDamagedFileAside(QStringLiteral("it does not hold a JSON object"));
            return;
        }
        // Assigned only once every check has passed, so each failing path leaves the empty object
        // in place.
        values_ = std::move(document);
    } catch (const json::DecodeError& e) {
        moveDamagedFileAside(QString::fromStdString(e.what()));
    }
}

void UserDefaults::moveDamagedFileAside(const QString& reason) {
    // Kept beside the original under a name of its own, so a later save cannot touch it.
    if (const std::optional<QString> aside = DamagedFile::moveToOwnName(path_, QStringLiteral(".damaged"))) {
        logLine(QStringLiteral("the settings file %1 could not be read (%2); it was moved to %3 and kept. "
                               "Settings start from their defaults.")
                    .arg(path_, reason, *aside));
        problem_ = unreadableSentence(*aside);
        return;
    }
    // The damaged file still sits at `path_`, so a save would replace the only copy of it.
    writable_ = false;
    problem_ = unreadableSentence(path_);
    logLine(QStringLiteral("the settings file %1 could not be read (%2) and could not be moved aside; "
                           "settings start from their defaults and are not saved until the next start. "
                           "The original file has been kept.")
                .arg(path_, reason));
}

// The pointer leads into `values_` and holds only until the next change; the public getters
// therefore hand out copies.
const json::Value* UserDefaults::find(const QString& key) const {
    const auto it = values_.find(keyOf(key));
    return it == values_.end() ? nullptr : &*it;
}

bool UserDefaults::contains(const QString& key) const {
    return find(key) != nullptr;
}

std::optional<bool> UserDefaults::boolean(const QString& key) const {
    const json::Value* v = find(key);
    if (v == nullptr || !v->is_boolean())
        return std::nullopt;
    return v->get<bool>();
}

std::optional<double> UserDefaults::number(const QString& key) const {
    const json::Value* v = find(key);
    if (v == nullptr || !v->is_number())
        return std::nullopt;
    const double d = v->get<double>();
    if (!std::isfinite(d))
        return std::nullopt;
    return d;
}

std::optional<qint64> UserDefaults::integer(const QString& key) const {
    const json::Value* v = find(key);
    if (v == nullptr || !v->is_number())
        return std::nullopt;
    // A number that does not decode as a long long is reported by an exception; it ends here, so
    // callers see an absent key.
    try {
        return json::decode<long long>(*v);
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
}

std::optional<QString> UserDefaults::text(const QString& key) const {
    const json::Value* v = find(key);
    if (v == nullptr || !v->is_string())
        return std::nullopt;
    return QString::fromStdString(v->get_ref<const std::string&>());
}

// Only an object whose single member is the marker counts as bytes. A dictionary that holds the
// marker beside another member has size 2 and reads as absent here, while dictionary() returns it,
// and returns wrapped bytes too.
std::optional<QByteArray> UserDefaults::bytes(const QString& key) const {
    const json::Value* v = find(key);
    if (v == nullptr || !v->is_object() || v->size() != 1)
        return std::nullopt;
    const auto it = v->find(kBytesMember);
    if (it == v->end() || !it->is_string())
        return std::nullopt;
    const auto decoded = zand::base64Decode(it->get_ref<const std::string&>());
    if (!decoded)
        return std::nullopt;
    return QByteArray(decoded->data(), static_cast<qsizetype>(decoded->size()));
}

std::optional<json::Value> UserDefaults::dictionary(const QString& key) const {
    const json::Value* v = find(key);
    if (v == nullptr || !v->is_object())
        return std::nullopt;
    return *v;
}

void UserDefaults::setBoolean(const QString& key, bool value) {
    store(key, value);
}

bool UserDefaults::setNumber(const QString& key, double value) {
    if (!std::isfinite(value)) {
        logLine(
            QStringLiteral("the setting %1 was not changed: a number that is not finite cannot be stored.")
                .arg(key));
        return false;
    }
    store(key, value);
    return true;
}

void UserDefaults::setInteger(const QString& key, qint64 value) {
    store(key, static_cast<long long>(value));
}

void UserDefaults::setText(const QString& key, const QString& value) {
    store(key, value.toStdString());
}

void UserDefaults::setBytes(const QString& key, const QByteArray& value) {
    json::Value wrapped = json::object();
    wrapped[kBytesMember] = zand::base64Encode(std::string_view(value.constData(), value.size()));
    store(key, std::move(wrapped));
}

bool UserDefaults::setDictionary(const QString& key, json::Value value) {
    // Checked before storing because all settings are written as one document: a single value that
    // cannot be encoded would stop every other setting from being saved.
    if (!value.is_object() || !allNumbersFinite(value)) {
        logLine(QStringLiteral("the setting %1 was not changed: it is not a dictionary that can be stored.")
                    .arg(key));
        return false;
    }
    store(key, std::move(value));
    return true;
}

void UserDefaults::remove(const QString& key) {
    if (values_.erase(keyOf(key)) == 0)
        return;
    scheduleFlush();
    Q_EMIT changed(key);
}

void UserDefaults::store(const QString& key, json::Value value) {
    const std::string k = keyOf(key);
    const auto it = values_.find(k);
    // The same value again changes nothing and announces nothing. Numbers compare by
    // value (760 read back from the file equals 760.0); a Boolean never equals a number.
    if (it != values_.end() && *it == value)
        return;
    // The value is in place before `changed` goes out, so a slot that reads the key at once gets
    // the new value.
    values_[k] = std::move(value);
    scheduleFlush();
    Q_EMIT changed(key);
}

// Three changes in one turn raise `changes_` by three but queue a single flush, which writes them
// together. The queued call needs a running event loop; without one, only flush() or the
// destructor writes.
void UserDefaults::scheduleFlush() {
    dirty_ = true;
    ++changes_;
    if (flushScheduled_)
        return;
    flushScheduled_ = true;
    QMetaObject::invokeMethod(this, &UserDefaults::flushAtEndOfTurn, Qt::QueuedConnection);
}

std::optional<QByteArray> UserDefaults::document() {
    std::string document;
    try {
        document = json::writePretty(values_);
    } catch (const json::EncodeError& e) {
        logLine(QStringLiteral("the settings could not be saved: %1").arg(QString::fromStdString(e.what())));
        return std::nullopt;
    }
    document.push_back('\n');
    // The size includes the newline just added: 8,388,608 bytes are still written, 8,388,609 are
    // refused. `dirty_` stays set, so a later flush tries again with whatever the settings are by
    // then.
    if (static_cast<qint64>(document.size()) > kFileSizeLimit) {
        // A file this large would be refused at the next start; the last saved one stays.
        logLine(QStringLiteral("the settings were not saved: they would take more than %1 bytes.")
                    .arg(kFileSizeLimit));
        saveFailed(QStringLiteral("they would take more than %1 bytes").arg(kFileSizeLimit));
        return std::nullopt;
    }
    return QByteArray::fromStdString(document);
}

// Taking a copy does not clear `dirty_`; only a successful outcome does. The closure owns its path
// and bytes and touches no member, so it can run on another thread while the settings go on
// changing. `changes_` travels along to tell which state was written. Mode 0600 keeps the file to
// its owner.
std::optional<BackgroundWriter::Copy> UserDefaults::copy() {
    if (!dirty_ || !writable_)
        return std::nullopt;
    std::optional<QByteArray> bytes = document();
    if (!bytes)
        return std::nullopt;
    return BackgroundWriter::Copy{
        [path = path_, bytes = std::move(*bytes)] { return AtomicFile::write(path, bytes, 0600); }, changes_};
}

// While a background write is under way `dirty_` is still set, so a flush in that time writes the
// current settings again instead of relying on the running write.
void UserDefaults::flush() {
    if (const std::optional<BackgroundWriter::Copy> pending = copy())
        writer_->writeNow(*pending);
}

void UserDefaults::flushAtEndOfTurn() {
    // Cleared before writing, so a change made by a slot during the write queues a flush of its
    // own.
    flushScheduled_ = false;
    if (threading_ == Threading::callerThread)
        flush();
    else
        writer_->writeLater();
}

bool UserDefaults::writing() const {
    return writer_->writing();
}

void UserDefaults::setBeforeBackgroundWrite(std::function<void()> hook) {
    writer_->setBeforeEachWrite(std::move(hook));
}

void UserDefaults::written(const BackgroundWriter::Outcome& outcome) {
    // After an error `dirty_` stays set, but no retry is queued here: the next change, flush() or
    // the quit makes the next attempt.
    if (outcome.error) {
        logLine(QStringLiteral("the settings could not be saved: %1").arg(*outcome.error));
        saveFailed(*outcome.error);
        return;
    }
    saveSucceeded(outcome.changes);
}

void UserDefaults::saveSucceeded(std::uint64_t changes) {
    // Changes made after the copy was taken wait for their own write.
    if (changes == changes_)
        dirty_ = false;
    // Only a sentence about a failed save is cleared by a good save; one about the load or about
    // mended settings stays.
    if (problemIsSave_) {
        problemIsSave_ = false;
        problem_.clear();
        Q_EMIT problemChanged(problem_);
    }
}

void UserDefaults::reportMended(const QString& sentence) {
    // A save failure may be replaced, but any other sentence stands, an earlier mended one
    // included. Clearing `problemIsSave_` below keeps the next good save from wiping the new
    // sentence.
    if (sentence.isEmpty() || sentence == problem_ || (!problem_.isEmpty() && !problemIsSave_))
        return;
    problem_ = sentence;
    problemIsSave_ = false;
    Q_EMIT problemChanged(problem_);
}

void UserDefaults::saveFailed(const QString& reason) {
    const QString sentence = QStringLiteral("KyroZand could not save its settings (%1). Changes last only "
                                            "until KyroZand quits.")
                                 .arg(reason);
    // A disk that fails the same way on every save is announced once; a different reason gives a
    // new sentence and a new signal.
    if (sentence == problem_)
        return;
    problem_ = sentence;
    problemIsSave_ = true;
    Q_EMIT problemChanged(problem_);
}

} // namespace kyrozand
