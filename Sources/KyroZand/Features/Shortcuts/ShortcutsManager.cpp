/*
 * Runs the command-line tool to list and start shortcuts, and keeps what the views draw from: the
 * list, its load state, the runs and their brief outcome marks, the search text. refresh starts a
 * list process and listFinished turns its ending into items or a failure; run starts a process of
 * its own, whose ending passes through runFinished to flash. Favourites and hidden names live in
 * UserDefaults as JSON text and are read from there at each use. The sorted lists are cached
 * against generation_, which must rise with each change of allShortcuts_.
 */
#include "Features/Shortcuts/ShortcutsManager.h"

#include <QCoreApplication>
#include <QStringDecoder>

#include <algorithm>
#include <ctime>

#include "Features/Shortcuts/ShortcutsProcess.h"
#include "Features/Shortcuts/ShortcutsTool.h"
#include "Support/MainScheduler.h"
#include "Support/UserDefaults.h"
#include "zand/Json.h"

namespace kyrozand {

namespace {

// Line breaks are not blanks here, so trimmedBlanks leaves them in place; trimmedMessage adds them
// itself.
bool isBlank(QChar c) {
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// Whitespace and line breaks, for the tool's error output.
QString trimmedMessage(const QString& text) {
    qsizetype start = 0, end = text.size();
    const auto space = [](QChar c) {
        return isBlank(c) || c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x0B) ||
               c == QChar(0x0C) || c == QChar(0x85) || c == QChar(0x2028) || c == QChar(0x2029);
    };
    while (start < end && space(text[start]))
        ++start;
    while (end > start && space(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

std::optional<QString> decodeUtf8(const QByteArray& bytes) {
    // Stateless makes a sequence that breaks off at the end an error too, instead of being held
    // back for a next call that never comes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// A cut through the middle of a character leaves a partial one at the end; the rest is
// still worth showing.
QByteArray withoutPartialCharacter(QByteArray bytes) {
    // Steps back over continuation bytes (10xxxxxx) to the byte that leads them, then drops both.
    // The bytes 61 E2 80 give back = 1, find the lead E2 and lose two bytes, leaving 61. Text
    // ending in ASCII is unchanged.
    qsizetype back = 0;
    while (back < 4 && back < bytes.size() &&
           (static_cast<unsigned char>(bytes[bytes.size() - 1 - back]) & 0xC0) == 0x80)
        ++back;
    if (back < bytes.size() && static_cast<unsigned char>(bytes[bytes.size() - 1 - back]) >= 0xC0)
        bytes.chop(back + 1);
    return bytes;
}

// For example, U+1F600 begins with D83D in UTF-16 and would sort before U+FF5E; in UTF-8 it begins
// with F0, after EF, as the code points do.
bool codePointLess(const QString& a, const QString& b) {
    // UTF-16 order differs from code-point order above U+FFFF; UTF-8 order does not.
    return a.toUtf8() < b.toUtf8();
}

} // namespace

// The forms that matching and sorting compare are worked out once here, so a keystroke in the
// search does not fold or normalise every name again. Without a collation no sort key is computed.
ShortcutsItem::ShortcutsItem(const QString& name, const ShortcutsCollation* collation) {
    auto data = std::make_shared<Data>();
    data->name = name;
    data->canonical = name.normalized(QString::NormalizationForm_C);
    data->folded = collation != nullptr ? collation->folded(name) : ShortcutsCollation::fold(name, false);
    if (collation != nullptr)
        data->sortKey = collation->sortKey(name);
    d_ = std::move(data);
}

std::shared_ptr<const ShortcutsItem::Data> ShortcutsItem::empty() {
    static const std::shared_ptr<const Data> none = std::make_shared<Data>();
    return none;
}

ShortcutsManager& ShortcutsManager::shared() {
    // The application object must exist before the first call: it becomes the manager's parent,
    // and its aboutToQuit ends a listing still under way.
    static ShortcutsManager* manager = [] {
        auto* m =
            new ShortcutsManager(UserDefaults::shared(), MainScheduler::system(), &ShortcutsManager::bootTime,
                                 ShortcutsCollation::environmentLocale(), QCoreApplication::instance());
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, m, &ShortcutsManager::stop);
        return m;
    }();
    return *manager;
}

std::chrono::nanoseconds ShortcutsManager::bootTime() {
    timespec now{};
    // This clock also counts time spent suspended, so a list grows stale while the machine sleeps,
    // and setting the wall clock does not disturb its age.
    clock_gettime(CLOCK_BOOTTIME, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

ShortcutsManager::ShortcutsManager(UserDefaults& defaults, MainScheduler& scheduler, Clock clock,
                                   const std::string& locale, QObject* parent)
    : QObject(parent), defaults_(defaults), scheduler_(scheduler), clock_(std::move(clock)),
      collation_(locale) {
    // Whoever writes the lists (this manager, the settings pane, another window), every
    // observer hears of it once the new text is stored.
    connect(&defaults_, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == QLatin1String(favoritesKey) || key == QLatin1String(hiddenKey))
            Q_EMIT storedNamesChanged();
    });
}

ShortcutsManager::~ShortcutsManager() {
    stop();
}

void ShortcutsManager::stop() {
    // The deadline goes first, because its action reaches for list_. Calling this twice does no
    // harm, as happens when the destructor follows aboutToQuit. Runs under way are not touched
    // here.
    listDeadline_.reset();
    delete list_; // kills it
    list_ = nullptr;
}

std::optional<ShortcutsRunOutcome> ShortcutsManager::outcome(const QString& name) const {
    const auto it = recentOutcomes_.constFind(name);
    if (it == recentOutcomes_.constEnd())
        return std::nullopt;
    return *it;
}

void ShortcutsManager::setSearchText(const QString& text) {
    if (text == searchText_)
        return;
    searchText_ = text;
    Q_EMIT searchTextChanged();
}

QString ShortcutsManager::favoritesJSON() const {
    return defaults_.text(QString::fromLatin1(favoritesKey)).value_or(QStringLiteral("[]"));
}

QString ShortcutsManager::hiddenJSON() const {
    return defaults_.text(QString::fromLatin1(hiddenKey)).value_or(QStringLiteral("[]"));
}

void ShortcutsManager::unhideAll() {
    defaults_.setText(QString::fromLatin1(hiddenKey), QStringLiteral("[]"));
}

QString ShortcutsManager::toolPath() const {
    return ShortcutsTool::path(defaults_);
}

void ShortcutsManager::setLoadState(ShortcutsLoadState state) {
    if (state == loadState_)
        return;
    loadState_ = std::move(state);
    Q_EMIT loadStateChanged();
}

void ShortcutsManager::refresh() {
    // list_ and listDeadline_ hold a single listing, so a second one must not start before the
    // first has ended.
    if (loadState_.is(ShortcutsLoadState::Kind::loading))
        return;
    const QString tool = toolPath();
    if (!ShortcutsTool::isExecutable(tool)) {
        if (!allShortcuts_.isEmpty()) {
            allShortcuts_.clear();
            // Raised before the signal, so that observers who ask for a sorted list at once do not
            // get the cached one with the old items.
            ++generation_;
            Q_EMIT shortcutsChanged();
        }
        setLoadState(ShortcutsLoadState::unavailable(
            QStringLiteral("The Shortcuts command-line tool was not found at ") + tool +
            QStringLiteral(". It ships with KyroZand.")));
        return;
    }
    setLoadState({ShortcutsLoadState::Kind::loading, {}});
    // Belongs to this listing alone: it is how listFinished tells a kill by the deadline from
    // other endings.
    listTimedOut_ = false;
    list_ = new ShortcutsProcess(ShortcutsProcess::Output::captured, this);
    connect(list_, &ShortcutsProcess::finished, this, &ShortcutsManager::listFinished);
    // A tool that hangs must not leave the list loading, and its refresh button dead,
    // until the next start.
    listDeadline_ = scheduler_.after(listTimeLimit, [this] {
        // Set before the kill, whose ending leads to listFinished, where the flag is read.
        listTimedOut_ = true;
        if (list_ != nullptr)
            list_->kill();
    });
    list_->start(tool, {QStringLiteral("list")});
}

void ShortcutsManager::listFinished(const ShortcutsProcessRun& run) {
    using Ending = ShortcutsProcessRun::Ending;
    // The process is still emitting finished, so it may not be deleted until control is back in
    // the event loop.
    list_->deleteLater();
    list_ = nullptr;
    listDeadline_.reset();

    // The failure returns below leave allShortcuts_ and lastRefresh_ alone: the previous items are
    // kept, and since the state is not loaded, the next refreshOnAppear tries again.
    if (run.ending == Ending::launchFailed)
        return setLoadState(ShortcutsLoadState::failed(run.launchError));
    // Tested before the exit status, or the kill by the deadline would be reported as an ending by
    // signal.
    if (listTimedOut_)
        return setLoadState(
            ShortcutsLoadState::failed(QStringLiteral("shortcuts list did not finish within 30 seconds.")));
    if (run.ending == Ending::outputTooLarge)
        return setLoadState(
            ShortcutsLoadState::failed(QStringLiteral("shortcuts list printed more than 1 MiB.")));
    if (!run.succeeded()) {
        const QByteArray errorBytes =
            run.standardErrorCut ? withoutPartialCharacter(run.standardError) : run.standardError;
        // Bytes that do not decode count as no message, and the ending is described instead. For a
        // signalled ending exitCode carries the signal number: 9 gives "ended by signal 9."
        QString message = trimmedMessage(decodeUtf8(errorBytes).value_or(QString()));
        if (message.isEmpty())
            message = run.ending == Ending::signalled
                          ? QStringLiteral("shortcuts list was ended by signal %1.").arg(run.exitCode)
                          : QStringLiteral("shortcuts list exited with code %1.").arg(run.exitCode);
        return setLoadState(ShortcutsLoadState::failed(message));
    }
    // One invalid byte fails the whole listing, so no altered name enters the list, where run
    // would hand it back to the tool.
    const std::optional<QString> output = decodeUtf8(run.standardOutput);
    if (!output)
        return setLoadState(ShortcutsLoadState::failed(
            QStringLiteral("shortcuts list printed text that is not valid UTF-8.")));

    // The files left out for their names are told where the buttons are: a note that is
    // not UTF-8 is no sentence to show.
    const QByteArray noteBytes =
        run.standardErrorCut ? withoutPartialCharacter(run.standardError) : run.standardError;
    QString note = trimmedMessage(decodeUtf8(noteBytes).value_or(QString()));
    // Compared before the move below, which takes the text out of note.
    const bool noteChanged = note != listNote_;
    listNote_ = std::move(note);

    QList<ShortcutsItem> items = parseList(*output, &collation_);
    // Names are compared in the tool's order, so a reordered list counts as changed even if it
    // holds the same names.
    const bool changed =
        items.size() != allShortcuts_.size() ||
        !std::equal(items.begin(), items.end(), allShortcuts_.begin(),
                    [](const ShortcutsItem& a, const ShortcutsItem& b) { return a.name() == b.name(); });
    allShortcuts_ = std::move(items);
    // Raised even when the names are the same, so the caches pick up the new items. List and
    // generation are both in place before shortcutsChanged goes out; the load state is still
    // loading at that moment.
    ++generation_;
    if (changed)
        Q_EMIT shortcutsChanged();
    const bool stateChanged = !loadState_.is(ShortcutsLoadState::Kind::loaded);
    // The note is already stored, so observers woken by this signal read the new one.
    setLoadState({ShortcutsLoadState::Kind::loaded, {}});
    if (noteChanged && !stateChanged)
        Q_EMIT loadStateChanged();
    // The age of the list counts from the end of a successful listing, not from its start.
    lastRefresh_ = clock_();
}

void ShortcutsManager::refreshOnAppear() {
    if (loadState_.is(ShortcutsLoadState::Kind::loading))
        return;
    // Only a loaded list can be fresh enough to keep; after a failure or a missing tool each
    // appearance lists again.
    if (loadState_.is(ShortcutsLoadState::Kind::loaded) && lastRefresh_ &&
        clock_() - *lastRefresh_ < refreshStaleness)
        return;
    refresh();
}

void ShortcutsManager::run(const ShortcutsItem& item) {
    const QString name = item.name();
    // A shortcut runs once at a time, by name; different shortcuts may run side by side, each in
    // its own process.
    if (runningNames_.contains(name))
        return;
    const QString tool = toolPath();
    // No process starts, but the failure mark still answers the click.
    if (!ShortcutsTool::isExecutable(tool))
        return flash(name, ShortcutsRunOutcome::failure);
    // The grid shows an outcome in preference to a run, so the mark of the last run has to go
    // before this one can be seen.
    flashes_.erase(name);
    recentOutcomes_.remove(name);
    runningNames_.insert(name);
    Q_EMIT runsChanged();
    auto* process = new ShortcutsProcess(ShortcutsProcess::Output::discarded, this);
    // Unlike the listing, a run has no time limit: its name stays in runningNames_ until the
    // process reports its ending.
    connect(process, &ShortcutsProcess::finished, this,
            [this, process, name](const ShortcutsProcessRun& run) {
                process->deleteLater();
                runFinished(name, run);
            });
    // The name goes to the tool as one argument, exactly as listed.
    process->start(tool, {QStringLiteral("run"), name});
}

void ShortcutsManager::runFinished(const QString& name, const ShortcutsProcessRun& run) {
    // No signal of its own: flash emits runsChanged once the mark is set, so observers see the run
    // end and its outcome appear together.
    runningNames_.remove(name);
    flash(name, run.succeeded() ? ShortcutsRunOutcome::success : ShortcutsRunOutcome::failure);
}

void ShortcutsManager::flash(const QString& name, ShortcutsRunOutcome outcome) {
    // A newer mark replaces the older one's removal: it stays for its own full time.
    flashes_[name] = scheduler_.after(flashDuration, [this, name] {
        // The iterator is used unchecked, which relies on work dropped from flashes_, by run or by
        // a newer mark, no longer firing.
        const auto it = flashes_.find(name);
        // Erasing the entry outright could destroy the work while it is running this callback, and
        // with it the captured name needed below. self holds it until the callback returns.
        std::unique_ptr<ScheduledWork> self = std::move(it->second);
        flashes_.erase(it);
        recentOutcomes_.remove(name);
        Q_EMIT runsChanged();
    });
    recentOutcomes_.insert(name, outcome);
    Q_EMIT runsChanged();
}

void ShortcutsManager::storeNames(const char* key, const QSet<QString>& names) {
    defaults_.setText(QString::fromLatin1(key), encodeNames(names));
}

void ShortcutsManager::toggleFavorite(const QString& name) {
    // Read afresh from the stored text, as another writer may have changed it since. The signal to
    // observers comes from the UserDefaults connection once the new text is stored.
    QSet<QString> favorites = decodeNames(favoritesJSON());
    // Stored names are in composed form, so "é" typed as one character or as "e" plus an accent is
    // the same favourite.
    const QString canonical = name.normalized(QString::NormalizationForm_C);
    if (!favorites.remove(canonical))
        favorites.insert(canonical);
    storeNames(favoritesKey, favorites);
}

void ShortcutsManager::setHidden(const QString& name, bool hidden) {
    QSet<QString> names = decodeNames(hiddenJSON());
    const QString canonical = name.normalized(QString::NormalizationForm_C);
    if (hidden)
        names.insert(canonical);
    else
        names.remove(canonical);
    storeNames(hiddenKey, names);
}

QList<ShortcutsItem> ShortcutsManager::matching(const QList<ShortcutsItem>& items,
                                                const QString& query) const {
    // A query of blanks alone filters nothing. Otherwise the folded query may stand anywhere in
    // the folded name, and the order of the items is kept.
    const QString trimmed = trimmedBlanks(query);
    if (trimmed.isEmpty())
        return items;
    // Folded as the items were, by the same locale.
    const QString needle = collation_.folded(trimmed);
    QList<ShortcutsItem> found;
    for (const ShortcutsItem& item : items)
        if (item.folded().contains(needle))
            found.append(item);
    return found;
}

QList<ShortcutsItem> ShortcutsManager::widgetShortcuts() const {
    const QString hiddenText = hiddenJSON();
    const QString favoritesText = favoritesJSON();
    // The cache is compared with everything the result is made from, so the setters need not clear
    // it. A new input to this list must be added to this test and to WidgetList.
    if (widgetList_ && widgetList_->generation == generation_ && widgetList_->search == searchText_ &&
        widgetList_->hidden == hiddenText && widgetList_->favorites == favoritesText)
        return widgetList_->items;
    const QSet<QString> hidden = decodeNames(hiddenText);
    const QSet<QString> favorites = decodeNames(favoritesText);
    const QString query = trimmedBlanks(searchText_);
    const QString needle = query.isEmpty() ? QString() : collation_.folded(query);
    // Ordered by pointer first and copied once: the list runs on every keystroke.
    struct Entry {
        bool favorite;
        const ShortcutsItem* item;
    };
    // The entries point into allShortcuts_, which must not change until the items are copied out
    // below.
    std::vector<Entry> entries;
    entries.reserve(std::size_t(allShortcuts_.size()));
    for (const ShortcutsItem& item : allShortcuts_) {
        if (hidden.contains(item.canonical()) || (!needle.isEmpty() && !item.folded().contains(needle)))
            continue;
        entries.push_back({favorites.contains(item.canonical()), &item});
    }
    // Favourites come first, then the order of the sort keys. With Alpha, Beta and Gamma listed
    // and Gamma starred, the result is Gamma, Alpha, Beta. Equal keys keep the tool's order,
    // because the sort is stable.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.favorite != b.favorite)
            return a.favorite;
        return a.item->sortKey() < b.item->sortKey();
    });
    QList<ShortcutsItem> sorted;
    sorted.reserve(qsizetype(entries.size()));
    for (const Entry& entry : entries)
        sorted.append(*entry.item);
    // The three texts are passed by position: favourites, hidden, search. Swapping two would still
    // compile, but the test above would then compare the wrong ones.
    widgetList_ = WidgetList{generation_, favoritesText, hiddenText, searchText_, sorted};
    return sorted;
}

QList<ShortcutsItem> ShortcutsManager::settingsShortcuts() const {
    // Neither the search text nor the hidden and favourite names play a part here, so the
    // generation alone decides; hidden shortcuts stay in this list.
    if (!settingsList_ || settingsList_->first != generation_)
        settingsList_.emplace(generation_, sortedByName(allShortcuts_));
    return settingsList_->second;
}

// Compares sort keys alone, so the items must all have been built with the same collation.
QList<ShortcutsItem> ShortcutsManager::sortedByName(const QList<ShortcutsItem>& items) {
    std::vector<const ShortcutsItem*> entries;
    entries.reserve(std::size_t(items.size()));
    for (const ShortcutsItem& item : items)
        entries.push_back(&item);
    std::stable_sort(entries.begin(), entries.end(), [](const ShortcutsItem* a, const ShortcutsItem* b) {
        return a->sortKey() < b->sortKey();
    });
    QList<ShortcutsItem> sorted;
    sorted.reserve(items.size());
    for (const ShortcutsItem* item : entries)
        sorted.append(*item);
    return sorted;
}

// All or nothing: text that does not parse, is not an array or holds anything but strings gives an
// empty set. ["A", 3] yields nothing, not "A".
QSet<QString> ShortcutsManager::decodeNames(const QString& text) {
    QSet<QString> names;
    try {
        const zand::json::Value value = zand::json::parse(text.toStdString());
        if (!value.is_array())
            return {};
        for (const zand::json::Value& entry : value) {
            if (!entry.is_string())
                return {};
            // Normalised on reading as well, so lookups by canonical name succeed whatever form
            // the stored text uses.
            names.insert(
                QString::fromStdString(entry.get<std::string>()).normalized(QString::NormalizationForm_C));
        }
    } catch (const std::exception&) {
        return {};
    }
    return names;
}

QString ShortcutsManager::encodeNames(const QSet<QString>& names) {
    QList<QString> sorted;
    sorted.reserve(names.size());
    for (const QString& name : names)
        sorted.append(name.normalized(QString::NormalizationForm_C));
    // A QSet has no fixed order. Sorting gives equal sets equal text, which widgetShortcuts
    // compares to decide whether its cache still holds.
    std::sort(sorted.begin(), sorted.end(), codePointLess);
    // Two spellings can become the same name once normalised; sorting has put them side by side,
    // as unique requires.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    zand::json::Value array = zand::json::array();
    for (const QString& name : sorted)
        array.push_back(name.toStdString());
    try {
        return QString::fromStdString(zand::json::write(array));
    } catch (const std::exception&) {
        return QStringLiteral("[]");
    }
}

QString ShortcutsManager::trimmedBlanks(const QString& text) {
    qsizetype start = 0, end = text.size();
    while (start < end && isBlank(text[start]))
        ++start;
    while (end > start && isBlank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

QList<ShortcutsItem> ShortcutsManager::parseList(const QString& output, const ShortcutsCollation* collation) {
    QList<ShortcutsItem> items;
    QSet<QString> seen;
    for (QStringView line : QStringView(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Takes the rest of a CRLF line ending, since a carriage return is not a blank and would
        // stay in the name.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString name = trimmedBlanks(line.toString());
        if (name.isEmpty())
            continue;
        ShortcutsItem item(name, collation);
        // Names that differ only in how accents are composed count as one shortcut; the first
        // stays, in the tool's own spelling.
        if (seen.contains(item.canonical()))
            continue;
        seen.insert(item.canonical());
        items.append(std::move(item));
    }
    return items;
}

} // namespace kyrozand
