#pragma once

// The user's settings: one typed JSON file, "$XDG_CONFIG_HOME/KyroZand/defaults.json".
//
// Booleans, numbers and texts keep their JSON types, raw bytes are written as
// {"$base64": "…"}, and a key that was never written is absent from the file. A read
// of the wrong type answers "absent", so every caller falls back to its own default.
// Changes are kept in memory at once and written together, atomically, at the end of
// the event-loop turn, and at quit. The session's defaults write on a thread of their
// own, so a slow disk never holds the main thread; a quit waits for a write in progress
// and writes the newest settings itself. A damaged file is moved aside and kept; one that
// cannot be read at all (no permission, not a regular file) stays where it is. Neither
// is ever written over.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QObject>
#include <QString>

#include "Support/BackgroundWriter.h"
#include "zand/Json.h"

namespace kyrozand {

class UserDefaults final : public QObject {
    Q_OBJECT
public:
    // Larger files are not read (and not written: the changes stay in memory).
    static constexpr qint64 kFileSizeLimit = 8 * 1024 * 1024;

    // The defaults of the running session, living as long as the application object.
    [[nodiscard]] static UserDefaults& shared();

    // Where the end-of-turn write runs. `flush()`, the quit and the destructor always
    // write on the calling thread.
    enum class Threading { background, callerThread };

    // Loads `filePath` at once; a missing file is an empty set of defaults.
    explicit UserDefaults(QString filePath, QObject* parent = nullptr,
                          Threading threading = Threading::callerThread);
    ~UserDefaults() override; // waits for a write in progress and writes what is pending

    [[nodiscard]] bool contains(const QString& key) const;
    [[nodiscard]] std::optional<bool> boolean(const QString& key) const;
    [[nodiscard]] std::optional<double> number(const QString& key) const;
    // Whole numbers only; 1.5 reads as absent.
    [[nodiscard]] std::optional<qint64> integer(const QString& key) const;
    [[nodiscard]] std::optional<QString> text(const QString& key) const;
    [[nodiscard]] std::optional<QByteArray> bytes(const QString& key) const;
    // A dictionary stored as a JSON object (its members as they were stored).
    [[nodiscard]] std::optional<zand::json::Value> dictionary(const QString& key) const;

    void setBoolean(const QString& key, bool value);
    // JSON has no place for infinities or NaN: such a number is refused (logged) and the
    // key keeps its value. Returns whether it was stored.
    bool setNumber(const QString& key, double value);
    void setInteger(const QString& key, qint64 value);
    void setText(const QString& key, const QString& value);
    void setBytes(const QString& key, const QByteArray& value);
    // Stores a JSON object whole. One holding a number that is not finite is refused
    // (logged), as it could never be written. Returns whether it was stored.
    bool setDictionary(const QString& key, zand::json::Value value);
    void remove(const QString& key);

    // Writes pending changes now, on this thread, after a write in progress has landed
    // (also done at the end of the turn and at quit).
    void flush();
    // A write is on its way on its own thread.
    [[nodiscard]] bool writing() const;
    // For tests: runs on each writing thread before it writes (writes started after).
    void setBeforeBackgroundWrite(std::function<void()> hook);

    [[nodiscard]] const QString& filePath() const { return path_; }
    // False when a file that could not be read stays in place (it could not be read at
    // all, or not be moved aside): then nothing is written during this run, so the
    // original stays as it was.
    [[nodiscard]] bool isWritable() const { return writable_; }

    // The sentence for the user about the last load or save that failed, empty when
    // none did. A load failure is known from construction on.
    [[nodiscard]] const QString& problem() const { return problem_; }
    // A sentence about settings that were read but had to be mended (a number out of
    // its range): it becomes `problem()` unless a load failure already holds that.
    void reportMended(const QString& sentence);

Q_SIGNALS:
    // Once for every key whose stored value changed, after the change.
    void changed(const QString& key);
    // A save failed (with a sentence other than the one shown), or a save succeeded
    // after one had failed (empty); `problem()` holds the sentence.
    void problemChanged(const QString& problem);
    // A write on its own thread has ended and its outcome is taken (`problem()`, `dirty`).
    void backgroundWriteEnded();

private:
    void load();
    void moveDamagedFileAside(const QString& reason);
    void store(const QString& key, zand::json::Value value);
    [[nodiscard]] const zand::json::Value* find(const QString& key) const;
    void scheduleFlush();
    void flushAtEndOfTurn();
    void stopBackgroundWrites();
    // A copy of the settings to write, or nothing when there is nothing to write.
    [[nodiscard]] std::optional<BackgroundWriter::Copy> copy();
    void written(const BackgroundWriter::Outcome& outcome);
    // The document to write, or nothing (then logged, and reported where it fails).
    [[nodiscard]] std::optional<QByteArray> document();
    void saveSucceeded(std::uint64_t changes);
    void saveFailed(const QString& reason);

    QString path_;
    zand::json::Value values_ = zand::json::object();
    bool writable_ = true;
    bool dirty_ = false;
    bool flushScheduled_ = false;
    Threading threading_;
    // Counts changes, so that a write of an older copy leaves newer changes pending.
    std::uint64_t changes_ = 0;
    std::unique_ptr<BackgroundWriter> writer_;
    QString problem_;
    bool problemIsSave_ = false;
};

} // namespace kyrozand
