#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <memory>

#include <gtest/gtest.h>

#include "Features/Notes/NotesStore.h"
#include "Shell/ShellTestSupport.h"

namespace kyrozand::testing {

// A notes store on a file of its own in a fresh folder, on hand-moved time and a clock
// the test sets.
class NotesFixture {
public:
    NotesFixture() : folder_(dir_.filePath(QStringLiteral("KyroZand"))) {}

    [[nodiscard]] QString path() const { return QDir(folder_).filePath(QStringLiteral("notes.json")); }
    [[nodiscard]] QString backupPath() const { return path() + QStringLiteral(".corrupt"); }
    [[nodiscard]] const QString& folder() const { return folder_; }

    void writeFile(const QByteArray& bytes) const {
        QDir().mkpath(folder_);
        QFile file(path());
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
    }
    [[nodiscard]] QByteArray fileBytes() const { return readAll(path()); }
    [[nodiscard]] static QByteArray readAll(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The store with its file read: on its own thread for `background`, waited for.
    NotesStore& open(NotesStore::Threading threading = NotesStore::Threading::callerThread) {
        NotesStore& store = startOpening(threading);
        if (!waitUntil([&] { return !store.loading(); }))
            ADD_FAILURE() << "the notes file was never read";
        return store;
    }
    // The store while its file may still be being read.
    NotesStore& startOpening(NotesStore::Threading threading) {
        store_.reset();
        store_ = std::make_unique<NotesStore>(
            path(), scheduler, [this] { return now; }, nullptr, threading);
        store_->setRevealer([this](const QString& file) { revealed = file; });
        return *store_;
    }
    NotesStore& store() { return *store_; }

    ManualScheduler scheduler;
    zand::Date now = zand::Date::fromUnixSeconds(1'765'000'000);
    QString revealed;

private:
    QTemporaryDir dir_;
    QString folder_;
    std::unique_ptr<NotesStore> store_;
};

} // namespace kyrozand::testing
