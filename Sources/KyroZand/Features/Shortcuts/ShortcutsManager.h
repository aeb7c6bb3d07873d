#pragma once

// The one model of the shortcuts feature: lists the user's shortcuts through the
// shortcuts tool, runs them, remembers favourites and hidden names, and shows the
// outcome of each run for a moment. Main thread only; views redraw on its signals.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "Features/Shortcuts/ShortcutsCollation.h"

namespace kyrozand {

class MainScheduler;
class ScheduledWork;
class ShortcutsProcess;
class UserDefaults;
struct ShortcutsProcessRun;

// One shortcut as the tool listed it. Its identity is its name, canonically equivalent
// names being one name. Copies share one record: the widget's list is built anew on
// every keystroke.
class ShortcutsItem {
public:
    ShortcutsItem() : d_(empty()) {}
    // `name` as listed, without blanks at either end; it runs with exactly this text.
    // The search and order keys come from `collation` (without one: the root's folding
    // and no order key).
    explicit ShortcutsItem(const QString& name, const ShortcutsCollation* collation = nullptr);

    [[nodiscard]] const QString& name() const { return d_->name; }
    // NFC, what the stored lists hold.
    [[nodiscard]] const QString& canonical() const { return d_->canonical; }
    // The case-folded canonical form, for searching.
    [[nodiscard]] const QString& folded() const { return d_->folded; }
    // The collation key of the name.
    [[nodiscard]] const QByteArray& sortKey() const { return d_->sortKey; }

    friend bool operator==(const ShortcutsItem& a, const ShortcutsItem& b) {
        return a.canonical() == b.canonical();
    }

private:
    struct Data {
        QString name;
        QString canonical;
        QString folded;
        QByteArray sortKey;
    };
    [[nodiscard]] static std::shared_ptr<const Data> empty();
    std::shared_ptr<const Data> d_;
};

struct ShortcutsLoadState {
    enum class Kind { unavailable, failed, idle, loading, loaded };
    Kind kind = Kind::idle;
    QString message; // unavailable and failed only

    [[nodiscard]] static ShortcutsLoadState unavailable(QString message) {
        return {Kind::unavailable, std::move(message)};
    }
    [[nodiscard]] static ShortcutsLoadState failed(QString message) {
        return {Kind::failed, std::move(message)};
    }
    [[nodiscard]] bool is(Kind k) const { return kind == k; }
    friend bool operator==(const ShortcutsLoadState& a, const ShortcutsLoadState& b) {
        return a.kind == b.kind && a.message == b.message;
    }
};

enum class ShortcutsRunOutcome { success, failure };

class ShortcutsManager final : public QObject {
    Q_OBJECT
public:
    // Nanoseconds on a clock that keeps counting through sleep.
    using Clock = std::function<std::chrono::nanoseconds()>;

    static constexpr std::chrono::seconds refreshStaleness{20};
    static constexpr std::chrono::milliseconds flashDuration{1600};
    static constexpr std::chrono::seconds listTimeLimit{30};
    static constexpr char favoritesKey[] = "shortcuts.favorites";
    static constexpr char hiddenKey[] = "shortcuts.hidden";

    // The program's manager, on the shared defaults, the system scheduler, CLOCK_BOOTTIME
    // and the session's locale.
    [[nodiscard]] static ShortcutsManager& shared();
    [[nodiscard]] static std::chrono::nanoseconds bootTime();

    ShortcutsManager(UserDefaults& defaults, MainScheduler& scheduler, Clock clock, const std::string& locale,
                     QObject* parent = nullptr);
    ~ShortcutsManager() override;

    [[nodiscard]] const QList<ShortcutsItem>& allShortcuts() const { return allShortcuts_; }
    [[nodiscard]] const ShortcutsLoadState& loadState() const { return loadState_; }
    // What the tool said on standard error about the last list that succeeded: which
    // executable files got no button and why ("The file “-n” in the Shortcuts folder gets
    // no button: …"), one sentence a line; empty when it said nothing. Told with
    // loadStateChanged.
    [[nodiscard]] const QString& listNote() const { return listNote_; }
    [[nodiscard]] const QSet<QString>& runningNames() const { return runningNames_; }
    [[nodiscard]] const QHash<QString, ShortcutsRunOutcome>& recentOutcomes() const {
        return recentOutcomes_;
    }
    [[nodiscard]] std::optional<ShortcutsRunOutcome> outcome(const QString& name) const;

    [[nodiscard]] const QString& searchText() const { return searchText_; }
    void setSearchText(const QString& text);

    [[nodiscard]] QString favoritesJSON() const;
    [[nodiscard]] QString hiddenJSON() const;
    // "Show All" and "Unhide All": stores the empty hidden list.
    void unhideAll();

    void refresh();
    void refreshOnAppear();
    void run(const ShortcutsItem& item);
    void toggleFavorite(const QString& name);
    void setHidden(const QString& name, bool hidden);

    [[nodiscard]] QList<ShortcutsItem> widgetShortcuts() const;
    [[nodiscard]] QList<ShortcutsItem> settingsShortcuts() const;
    // Stable, by the items' collation keys.
    [[nodiscard]] static QList<ShortcutsItem> sortedByName(const QList<ShortcutsItem>& items);
    // Items of `items` whose name contains `query` (trimmed of blanks) regardless of
    // case, as the manager's locale folds case; all of them for an empty query.
    [[nodiscard]] QList<ShortcutsItem> matching(const QList<ShortcutsItem>& items,
                                                const QString& query) const;

    // The stored name lists: canonical names; anything but a JSON array of strings reads
    // as the empty set.
    [[nodiscard]] static QSet<QString> decodeNames(const QString& text);
    // Compact JSON, sorted by code point of the canonical forms.
    [[nodiscard]] static QString encodeNames(const QSet<QString>& names);
    // The tool's output: one name per line (a CR before the LF ends the line too),
    // blanks trimmed, empty lines and canonical repeats dropped.
    // With a collation the items carry its order keys.
    [[nodiscard]] static QList<ShortcutsItem> parseList(const QString& output,
                                                        const ShortcutsCollation* collation = nullptr);
    // Tab and the Unicode space separators at both ends removed.
    [[nodiscard]] static QString trimmedBlanks(const QString& text);

    // Kills a list still running (at quit). Runs go on by themselves.
    void stop();

Q_SIGNALS:
    void loadStateChanged();
    void shortcutsChanged();
    void runsChanged();
    void searchTextChanged();
    void storedNamesChanged();

private:
    void listFinished(const ShortcutsProcessRun& run);
    void runFinished(const QString& name, const ShortcutsProcessRun& run);
    void flash(const QString& name, ShortcutsRunOutcome outcome);
    void setLoadState(ShortcutsLoadState state);
    void storeNames(const char* key, const QSet<QString>& names);
    [[nodiscard]] QString toolPath() const;

    UserDefaults& defaults_;
    MainScheduler& scheduler_;
    Clock clock_;
    ShortcutsCollation collation_;
    QList<ShortcutsItem> allShortcuts_;
    ShortcutsLoadState loadState_;
    QString listNote_;
    QSet<QString> runningNames_;
    QHash<QString, ShortcutsRunOutcome> recentOutcomes_;
    QString searchText_;
    std::map<QString, std::unique_ptr<ScheduledWork>> flashes_;
    std::optional<std::chrono::nanoseconds> lastRefresh_;
    // The last lists handed out, with what they were made from: the panel's widgets
    // (the tools tab's and the home view's) and a newly opened one ask for the same list.
    struct WidgetList {
        quint64 generation;
        QString favorites;
        QString hidden;
        QString search;
        QList<ShortcutsItem> items;
    };
    mutable std::optional<WidgetList> widgetList_;
    mutable std::optional<std::pair<quint64, QList<ShortcutsItem>>> settingsList_;
    quint64 generation_ = 0; // of `allShortcuts_`
    ShortcutsProcess* list_ = nullptr;
    std::unique_ptr<ScheduledWork> listDeadline_;
    bool listTimedOut_ = false;
};

} // namespace kyrozand
