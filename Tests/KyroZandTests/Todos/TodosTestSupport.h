#pragma once

// A to-do store on a private folder and defaults file, with a clock the test sets.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

#include <gtest/gtest.h>

#include "Features/Todos/TodosStore.h"
#include "Support/UserDefaults.h"

namespace kyrozand::test {

// 2026-12-12T12:00:00Z
inline zand::Date noon() {
    return *zand::Date::fromIso8601("2026-12-12T12:00:00Z");
}

inline zand::Uuid id(const char* text) {
    return *zand::Uuid::parse(text);
}

// A negative count gives a later time: -48 is two days after the date.
inline zand::Date hoursBefore(zand::Date date, double hours) {
    return zand::Date{date.secondsSinceReference - hours * 3600};
}

inline TodoItem makeItem(const char* uuid, const QString& title, bool done = false, bool favorite = false,
                         zand::Date createdAt = noon(),
                         std::optional<zand::Date> completedAt = std::nullopt) {
    return TodoItem{*zand::Uuid::parse(uuid), title, done, favorite, createdAt, completedAt};
}

class TodosFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        defaults_ = std::make_unique<UserDefaults>(dir_.filePath(QStringLiteral("defaults.json")));
    }

    [[nodiscard]] QString folder() const { return dir_.filePath(QStringLiteral("KyroZand")); }
    [[nodiscard]] QString file() const { return QDir(folder()).filePath(QStringLiteral("todos.json")); }
    [[nodiscard]] QString backup() const { return file() + QStringLiteral(".corrupt"); }

    void writeFile(const QByteArray& bytes) const {
        QDir().mkpath(folder());
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    [[nodiscard]] QByteArray readFile(const QString& path) const {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The old store is destroyed before the new one is built on the same file; assigning
    // make_unique alone would overlap the two. References returned by earlier calls end here.
    TodosStore& makeStore(TodosStore::Threading threading = TodosStore::Threading::callerThread) {
        store_.reset();
        store_ = std::make_unique<TodosStore>(
            file(), *defaults_, [this] { return now_; }, nullptr, threading);
        return *store_;
    }

    // A store whose lists are `active` and `archived`, loaded from a file written by a
    // first store.
    TodosStore& storeWith(const std::vector<TodoItem>& active, const std::vector<TodoItem>& archived = {}) {
        zand::json::Value document = zand::json::object();
        document["active"] = zand::json::encode(active);
        document["archived"] = zand::json::encode(archived);
        writeFile(QByteArray::fromStdString(zand::json::writePretty(document)));
        return makeStore();
    }

    // Members are destroyed in reverse order, so the store goes before the defaults it was built
    // with, and both before the directory is removed.
    QTemporaryDir dir_;
    std::unique_ptr<UserDefaults> defaults_;
    std::unique_ptr<TodosStore> store_;
    zand::Date now_ = noon();
};

} // namespace kyrozand::test
