#include "Support/UserDefaults.h"

#include <cmath>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>
#include <QtDebug>

#include "Support/AppPaths.h"
#include "Support/AtomicFile.h"
#include "Support/DamagedFile.h"

namespace kyrozand {

namespace json = zand::json;

namespace {

const char* const kBytesMember = "$base64";

std::string keyOf(const QString& key) {
    return key.toStdString();
}

QString unreadableSentence(const QString& keptAs) {
    return QStringLiteral("KyroZand could not read its settings and started with the defaults. "
                          "The old file was kept as %1.")
        .arg(keptAs);
}

void logLine(const QString& line) {
    qWarning().noquote() << QStringLiteral("KyroZand: ") + line;
}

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

// What the defaults share with their writing threads. `turn` is held for a whole write,
// so writes land one at a time; `landed` is the newest write on disk, so an older copy
// that comes to its turn late is dropped rather than written over a newer one. `owner`
// is the defaults while they take outcomes, and nothing once they have gone or their
// last write at quit is done.
struct UserDefaults::Writer {
    std::mutex turn;
    std::uint64_t landed = 0;
    std::mutex ownerLock;
    UserDefaults* owner = nullptr;
};

struct UserDefaults::Written {
    std::uint64_t serial = 0;
    std::uint64_t changes = 0;
    bool landed = false;
    std::optional<QString> error;
};

UserDefaults& UserDefaults::shared() {
    static UserDefaults* instance = [] {
        auto* defaults = new UserDefaults(AppPaths::userDefaultsFile(), QCoreApplication::instance(),
                                          Threading::background);
        return defaults;
    }();
    return *instance;
}

UserDefaults::UserDefaults(QString filePath, QObject* parent, Threading threading)
    : QObject(parent), path_(std::move(filePath)), threading_(threading),
      writer_(std::make_shared<Writer>()) {
    writer_->owner = this;
    load();
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &UserDefaults::stopBackgroundWrites);
}

UserDefaults::~UserDefaults() {
    stopBackgroundWrites();
}

void UserDefaults::stopBackgroundWrites() {
    // From the quit on, every write is made here: none is left on a thread of its own
    // while the process ends. This one waits for a write in progress to land first.
    threading_ = Threading::callerThread;
    flush();
    // A write still on its way has landed or will be dropped; nothing it tells is wanted
    // after the last write.
    const std::lock_guard lock(writer_->ownerLock);
    writer_->owner = nullptr;
}

void UserDefaults::load() {
    const auto result = AtomicFile::read(path_, kFileSizeLimit);
    switch (result.status) {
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
        json::Value document = json::parse(std::string_view(result.bytes.constData(), result.bytes.size()));
        if (!document.is_object()) {
            moveDamagedFileAside(QStringLiteral("it does not hold a JSON object"));
            return;
        }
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
    writable_ = false;
    problem_ = unreadableSentence(path_);
    logLine(QStringLiteral("the settings file %1 could not be read (%2) and could not be moved aside; "
                           "settings start from their defaults and are not saved until the next start. "
                           "The original file has been kept.")
                .arg(path_, reason));
}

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
    values_[k] = std::move(value);
    scheduleFlush();
    Q_EMIT changed(key);
}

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
    if (static_cast<qint64>(document.size()) > kFileSizeLimit) {
        // A file this large would be refused at the next start; the last saved one stays.
        logLine(QStringLiteral("the settings were not saved: they would take more than %1 bytes.")
                    .arg(kFileSizeLimit));
        saveFailed(QStringLiteral("they would take more than %1 bytes").arg(kFileSizeLimit));
        return std::nullopt;
    }
    return QByteArray::fromStdString(document);
}

void UserDefaults::flush() {
    if (!dirty_ || !writable_)
        return;
    const std::optional<QByteArray> bytes = document();
    if (!bytes)
        return;
    const std::uint64_t serial = ++nextSerial_;
    settledSerial_ = serial;
    std::optional<QString> error;
    {
        // After a write in progress has landed, and before any older one still waiting.
        const std::lock_guard turn(writer_->turn);
        error = AtomicFile::write(path_, *bytes, 0600);
        if (!error)
            writer_->landed = serial;
    }
    if (error) {
        logLine(QStringLiteral("the settings could not be saved: %1").arg(*error));
        saveFailed(*error);
        return;
    }
    saveSucceeded(changes_);
}

void UserDefaults::flushAtEndOfTurn() {
    flushScheduled_ = false;
    if (threading_ == Threading::callerThread)
        flush();
    else
        saveInBackground();
}

void UserDefaults::saveInBackground() {
    if (!dirty_ || !writable_)
        return;
    if (writing_) {
        // One write at a time: this one follows with whatever the settings hold then.
        writeWaiting_ = true;
        return;
    }
    std::optional<QByteArray> bytes = document();
    if (!bytes)
        return;
    const std::uint64_t serial = ++nextSerial_;
    const std::uint64_t changes = changes_;
    try {
        std::thread([writer = writer_, path = path_, bytes = std::move(*bytes), serial, changes,
                     before = beforeBackgroundWrite_] {
            if (before)
                before();
            Written written{serial, changes, false, std::nullopt};
            {
                const std::lock_guard turn(writer->turn);
                if (serial > writer->landed) {
                    written.error = AtomicFile::write(path, bytes, 0600);
                    if (!written.error) {
                        writer->landed = serial;
                        written.landed = true;
                    }
                }
            }
            const std::lock_guard lock(writer->ownerLock);
            if (UserDefaults* owner = writer->owner)
                QMetaObject::invokeMethod(
                    owner, [owner, written] { owner->backgroundWriteDone(written); }, Qt::QueuedConnection);
        }).detach();
        writing_ = true;
    } catch (const std::system_error& e) {
        // No thread could be made (the user's thread limit): the settings are written
        // here, as they always could be.
        logLine(
            QStringLiteral("could not start a thread to save the settings (%1); saving on the main thread")
                .arg(QString::fromLocal8Bit(e.what())));
        flush();
    }
}

void UserDefaults::backgroundWriteDone(const Written& written) {
    writing_ = false;
    // An outcome older than one already known (a flush made here meanwhile) tells
    // nothing new.
    if (written.serial > settledSerial_) {
        settledSerial_ = written.serial;
        if (written.error) {
            logLine(QStringLiteral("the settings could not be saved: %1").arg(*written.error));
            saveFailed(*written.error);
        } else if (written.landed) {
            saveSucceeded(written.changes);
        }
    }
    if (std::exchange(writeWaiting_, false))
        saveInBackground();
    Q_EMIT backgroundWriteEnded();
}

void UserDefaults::saveSucceeded(std::uint64_t changes) {
    // Changes made after the copy was taken wait for their own write.
    if (changes == changes_)
        dirty_ = false;
    if (problemIsSave_) {
        problemIsSave_ = false;
        problem_.clear();
        Q_EMIT problemChanged(problem_);
    }
}

void UserDefaults::reportMended(const QString& sentence) {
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
    if (sentence == problem_)
        return;
    problem_ = sentence;
    problemIsSave_ = true;
    Q_EMIT problemChanged(problem_);
}

} // namespace kyrozand
