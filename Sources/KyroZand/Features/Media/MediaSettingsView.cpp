/*
 * Builds the media settings form and keeps it in step with the stored settings and the manager's
 * live state. Edits go out through the manager's setters, or straight to the defaults for the
 * fallback box. Change signals come back into refresh, which reloads every control with its
 * signals blocked and rebuilds the status rows from scratch. The constructor therefore calls
 * refresh last, when all the widgets it touches exist.
 */
#include "Features/Media/MediaSettingsView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "Features/Media/MusicManager.h"
#include "Support/UserDefaults.h"

namespace kyrozand {
namespace {

// A filled circle, 7 by 7 pixels, that takes its colour once at construction; a change of status
// is shown by making a new row with a new dot.
class StatusDot final : public QWidget {
public:
    StatusDot(QColor color, QWidget* parent) : QWidget(parent), color_(std::move(color)) {
        setFixedSize(7, 7);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color_);
        painter.drawEllipse(QRectF(rect()));
    }

private:
    QColor color_;
};

struct SourceRow {
    MediaSourceFilter filter;
    const char* title;
};

constexpr SourceRow kSourceRows[] = {
    {MediaSourceFilter::any, "Any app"},
    {MediaSourceFilter::spotify, "Spotify"},
};

} // namespace

MediaSettingsView::MediaSettingsView(MusicManager& manager, UserDefaults& defaults, QWidget* parent)
    : SettingsForm(parent), manager_(manager), defaults_(defaults) {
    setObjectName(QStringLiteral("mediaPane"));

    const Section nowPlaying = addSection(tr("Now playing"));
    enabled_ = new QCheckBox(tr("Show media controls"), nowPlaying.box);
    enabled_->setObjectName(MusicManager::kEnabledKey);
    connect(enabled_, &QCheckBox::toggled, this, [this](bool on) { manager_.setMediaEnabled(on); });
    nowPlaying.form->addRow(enabled_);
    source_ = new QComboBox(nowPlaying.box);
    source_->setObjectName(MusicManager::kRestrictToKey);
    // Each entry carries the filter's raw text as its data, so the choice is stored and looked up
    // by that text and not by title or position.
    for (const SourceRow& row : kSourceRows)
        source_->addItem(QString::fromUtf8(row.title), MediaSourceFilters::raw(row.filter));
    // Qt emits activated only for a choice made by the user, so setting the index from code does
    // not write the setting back.
    connect(source_, &QComboBox::activated, this,
            [this](int index) { manager_.setRestrictToRaw(source_->itemData(index).toString()); });
    nowPlaying.form->addRow(tr("Show media from"), source_);
    visualizer_ = new QCheckBox(tr("Audio visualizer in the Zand"), nowPlaying.box);
    visualizer_->setObjectName(MusicManager::kShowVisualizerKey);
    connect(visualizer_, &QCheckBox::toggled, this, [this](bool on) { manager_.setShowVisualizer(on); });
    nowPlaying.form->addRow(visualizer_);

    const Section compatibility = addSection(tr("Player compatibility"));
    fallback_ = new QCheckBox(tr("Allow Spotify fallback"), compatibility.box);
    fallback_->setObjectName(MusicManager::kAllowScriptFallbackKey);
    // This goes straight to the defaults because the manager reads the key afresh whenever a
    // fallback may begin, and so holds no copy to update.
    connect(fallback_, &QCheckBox::toggled, this,
            [this](bool on) { defaults_.setBoolean(MusicManager::kAllowScriptFallbackKey, on); });
    compatibility.form->addRow(fallback_);
    compatibility.form->addRow(
        note(tr("Talks to Spotify directly only if the system player connection is unavailable."),
             compatibility.box));

    const Section status = addSection(tr("Status"));
    // This container stays for the life of the pane while refresh replaces the rows inside it, so
    // the form around it is left alone.
    statusBox_ = new QWidget(status.box);
    auto* lines = new QVBoxLayout(statusBox_);
    lines->setContentsMargins(0, 0, 0, 0);
    status.form->addRow(statusBox_);

    for (auto signal :
         {&MusicManager::settingsChanged, &MusicManager::fallbackChanged, &MusicManager::playbackChanged})
        connect(&manager_, signal, this, [this] { refresh(); });
    connect(&defaults_, &UserDefaults::changed, this, [this](const QString& key) {
        if (key.startsWith(QStringLiteral("media.")))
            refresh();
    });
    refresh();
}

// The playing application's own name comes first; the fixed name covers the time when nothing is
// shown or the state carries no name.
QString MediaSettingsView::fallbackName(const MusicManager& manager) {
    if (manager.playback() && manager.playback()->appName)
        return *manager.playback()->appName;
    return QStringLiteral("Spotify");
}

QWidget* MediaSettingsView::statusRow(bool ok, const QString& okText, const QString& failText,
                                      QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* stack = new QHBoxLayout(row);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(7);
    // Green stands for the good case and orange for the other, with the text chosen by the same
    // flag.
    QColor dot = ok ? QColor(52, 199, 89) : QColor(255, 149, 0);
    dot.setAlphaF(ok ? 0.85F : 0.9F);
    stack->addWidget(new StatusDot(dot, row));
    QLabel* text = plainLabel(ok ? okText : failText, row);
    QFont font = text->font();
    font.setPixelSize(12);
    text->setFont(font);
    // The text takes the palette's placeholder colour instead of a fixed grey, so it follows the
    // theme in force when the row is built.
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    text->setPalette(palette);
    stack->addWidget(text, 1);
    return row;
}

void MediaSettingsView::refresh() {
    {
        // Without the blockers, setChecked would emit toggled for a changed value, the slots would
        // write it back, and the manager's settingsChanged would re-enter this method. They end
        // with the inner scope.
        const QSignalBlocker a(enabled_), b(source_), c(visualizer_), d(fallback_);
        const bool on = manager_.mediaEnabled();
        enabled_->setChecked(on);
        const QString chosen = MediaSourceFilters::raw(manager_.filter());
        // findData gives -1 when no entry matches, which would leave the box blank; the lower
        // bound of 0 selects the first entry instead.
        source_->setCurrentIndex(std::max(source_->findData(chosen), 0));
        visualizer_->setChecked(manager_.showVisualizer());
        source_->setEnabled(on);
        visualizer_->setEnabled(on);
        fallback_->setChecked(defaults_.boolean(MusicManager::kAllowScriptFallbackKey).value_or(false));
    }
    auto* lines = static_cast<QVBoxLayout*>(statusBox_->layout());
    // takeAt hands over the layout item but not its widget's lifetime, so both are deleted here;
    // the widget would otherwise stay visible as a child of statusBox_.
    while (QLayoutItem* item = lines->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    adapterRow_ =
        statusRow(manager_.transport().isAvailable(), QStringLiteral("Media adapter available"),
                  QStringLiteral("System media connection is not included in this build"), statusBox_);
    adapterRow_->setObjectName(QStringLiteral("mediaAdapterStatus"));
    lines->addWidget(adapterRow_);
    // The loop above has deleted the row this pointed to, and a new one is made only while the
    // fallback is in use.
    fallbackRow_ = nullptr;
    if (manager_.usingScriptFallback()) {
        fallbackRow_ = statusRow(
            true, QStringLiteral("Using direct fallback (") + fallbackName(manager_) + QStringLiteral(")"),
            {}, statusBox_);
        fallbackRow_->setObjectName(QStringLiteral("mediaFallbackStatus"));
        lines->addWidget(fallbackRow_);
    }
}

} // namespace kyrozand
