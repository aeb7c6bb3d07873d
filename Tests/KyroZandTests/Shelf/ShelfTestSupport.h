#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include "Features/Shelf/ShelfStore.h"
#include "Shell/ShellTestSupport.h"

namespace kyrozand::testing {

// A Tray store on a folder of its own: "KyroZand/shelf.json" and "KyroZand/ShelfStorage",
// with files of the user's in "files/".
class ShelfFixture {
public:
    // `watching`: whether the stores it opens ask the kernel to watch their files'
    // folders, or are refused it as on a system with no watch to give.
    explicit ShelfFixture(ShelfStore::Watching watching = ShelfStore::Watching::kernel)
        : watching_(watching) {
        QDir(dir_.path()).mkpath(QStringLiteral("KyroZand"));
        QDir(dir_.path()).mkpath(QStringLiteral("files"));
    }

    [[nodiscard]] QString support() const { return dir_.filePath(QStringLiteral("KyroZand")); }
    [[nodiscard]] QString path() const { return support() + QStringLiteral("/shelf.json"); }
    [[nodiscard]] QString storage() const { return support() + QStringLiteral("/ShelfStorage"); }
    [[nodiscard]] QString userFile(const QString& name) const {
        return dir_.filePath(QStringLiteral("files/") + name);
    }

    QString makeUserFile(const QString& name, const QByteArray& bytes = "hello") const {
        const QString file = userFile(name);
        write(file, bytes);
        return file;
    }
    static void write(const QString& file, const QByteArray& bytes) {
        QFile out(file);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        out.write(bytes);
    }
    [[nodiscard]] static QByteArray read(const QString& file) {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }
    [[nodiscard]] QStringList backups() const {
        return QDir(support()).entryList({QStringLiteral("shelf.json.corrupt-*")},
                                         QDir::AllEntries | QDir::Hidden | QDir::System);
    }

    ShelfStore& open() {
        store_ = std::make_unique<ShelfStore>(path(), storage(), nullptr, ShelfStore::Threading::callerThread,
                                              watching_);
        return *store_;
    }
    // As the program's store: the file read and written on threads of the store's own.
    ShelfStore& openAside() {
        store_.reset();
        store_ = std::make_unique<ShelfStore>(path(), storage(), nullptr, ShelfStore::Threading::background,
                                              watching_);
        return *store_;
    }
    ShelfStore& store() const { return *store_; }
    void close() { store_.reset(); }

private:
    QTemporaryDir dir_;
    ShelfStore::Watching watching_;
    std::unique_ptr<ShelfStore> store_;
};

// Waits until `condition` holds for `store`'s entries. A store without the kernel's watch
// (refused it, or a machine with none to give) notices moves and deletions only when it
// looks: the look a shown Tray makes is made here.
inline bool followed(ShelfStore& store, const std::function<bool()>& condition) {
    return waitUntil([&] {
        if (!store.followsByWatch())
            store.lookAtFiles();
        return condition();
    });
}

// The Tray's entries by name, front first.
inline QStringList names(const ShelfStore& store) {
    QStringList out;
    for (const ShelfItem& item : store.items())
        out.append(item.displayName());
    return out;
}

} // namespace kyrozand::testing
