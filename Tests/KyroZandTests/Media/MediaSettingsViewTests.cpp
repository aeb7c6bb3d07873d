// The media pane against a real media manager and its stored settings.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTest>

#include "Features/Media/MediaSettingsView.h"
#include "Features/Media/MusicManager.h"
#include "Media/MediaTestSupport.h"
#include "Panel/PanelTestSupport.h"
#include "Shell/ShellTestSupport.h"

namespace kyrozand::test {
namespace {

using namespace std::chrono_literals;
using kyrozand::testing::ManualScheduler;

// Counts how often a restriction is handed over and drops everything else. Spotify is reported as
// the one player running, which the picker rows and the fallback status below rely on.
class CountingPlayers final : public MediaScriptPlayers {
public:
    void start() override {}
    void stop() override {}
    void refresh() override {}
    void setRestriction(std::optional<PlayerApp>) override { ++restrictions; }
    void tell(const QString&) override {}
    void seek(double) override {}
    void setShuffle(bool) override {}
    void setRepeat(MediaPlaybackState::RepeatMode) override {}
    bool isRunning(PlayerApp app) const override { return app == PlayerApp::spotify; }
    int restrictions = 0;
};

class MediaSettingsViewTest : public ::testing::Test {
protected:
    TestSettings settings;
    ManualScheduler scheduler;
    QTemporaryDir dir;
    CountingPlayers* players = nullptr;
    std::unique_ptr<MusicManager> manager;

    // The manager is built but not started, so a test can store settings first and choose when
    // they are read. The adapter path names a file that is not created.
    MediaSettingsViewTest() {
        MusicManager::Parts parts;
        parts.transport = std::make_unique<MediaAdapterTransport>(dir.filePath("missing"));
        auto p = std::make_unique<CountingPlayers>();
        // Taken before the move empties `p`. The manager owns the players, so the pointer is good
        // only while the manager lives.
        players = p.get();
        parts.scriptPlayers = std::move(p);
        manager = std::make_unique<MusicManager>(settings.defaults, scheduler, std::move(parts));
    }

    // The pane's controls carry their settings key as object name, so the key alone finds the
    // control that writes it.
    template <typename T> static T* child(QWidget& parent, const QString& name) {
        return parent.findChild<T*>(name);
    }

    // A row that is not there reads as an empty text, the same as a row with an empty label. A row
    // that is there must hold a label.
    static QString statusText(QWidget& pane, const char* row) {
        QWidget* line = pane.findChild<QWidget*>(QString::fromLatin1(row));
        return line == nullptr ? QString() : line->findChild<QLabel*>()->text();
    }
};

TEST_F(MediaSettingsViewTest, TogglesAndPickerWriteTheirKeys) {
    // Stored before the start and before the pane is made, so both meet a text that names no known
    // player.
    settings.defaults.setText(MusicManager::kRestrictToKey, QStringLiteral("vinyl"));
    manager->start();
    MediaSettingsView pane(*manager, settings.defaults);
    pane.show();
    auto* picker = child<QComboBox>(pane, MusicManager::kRestrictToKey);
    EXPECT_EQ(picker->currentText(), "Any app") << "an unknown text shows as any";
    // Only players that can run here are offered.
    QStringList rows;
    for (int i = 0; i < picker->count(); ++i)
        rows << picker->itemText(i);
    EXPECT_EQ(rows, (QStringList{"Any app", "Spotify"}));

    // Starting the manager may already have handed over a restriction, so only the change from
    // here on is checked.
    const int before = players->restrictions;
    picker->setCurrentIndex(1);
    // Changing the index in code does not emit activated, which Qt keeps for a choice made by the
    // user, so the test emits it itself.
    Q_EMIT picker->activated(1);
    EXPECT_EQ(settings.defaults.text(MusicManager::kRestrictToKey).value_or(QString()), "spotify");
    EXPECT_EQ(players->restrictions, before + 1) << "the new restriction is applied";
    Q_EMIT picker->activated(1);
    EXPECT_EQ(players->restrictions, before + 1) << "the same row again applies nothing";

    // A click flips the stored or default value. The expected results show that the visualizer
    // starts switched on and the script fallback switched off.
    child<QCheckBox>(pane, MusicManager::kShowVisualizerKey)->click();
    EXPECT_EQ(settings.defaults.boolean(MusicManager::kShowVisualizerKey), false);
    child<QCheckBox>(pane, MusicManager::kAllowScriptFallbackKey)->click();
    EXPECT_EQ(settings.defaults.boolean(MusicManager::kAllowScriptFallbackKey), true);

    // Switching media off greys the controls that depend on it but must not reset them: the
    // restriction chosen above has to be there when media is switched on again.
    child<QCheckBox>(pane, MusicManager::kEnabledKey)->click();
    EXPECT_EQ(settings.defaults.boolean(MusicManager::kEnabledKey), false);
    EXPECT_FALSE(picker->isEnabled());
    EXPECT_FALSE(child<QCheckBox>(pane, MusicManager::kShowVisualizerKey)->isEnabled());
    EXPECT_EQ(picker->currentText(), "Spotify") << "a greyed picker keeps its value";
    manager->stop();
}

TEST_F(MediaSettingsViewTest, StatusRowsForAMissingAdapterAndARunningFallback) {
    MediaSettingsView pane(*manager, settings.defaults);
    // The manager has not been started, so the missing adapter is reported from the outset and not
    // only after a failed attempt.
    EXPECT_EQ(statusText(pane, "mediaAdapterStatus"),
              "System media connection is not included in this build");
    EXPECT_EQ(statusText(pane, "mediaFallbackStatus"), "");

    // The fallback is allowed before the start, and the manual clock then passes five seconds
    // without an adapter answering.
    settings.defaults.setBoolean(MusicManager::kAllowScriptFallbackKey, true);
    manager->start();
    scheduler.advance(5s);
    ASSERT_TRUE(manager->usingScriptFallback());
    // No state has come in yet, so the name in brackets cannot be taken from a track. The state
    // fed next names the same app and must leave the text as it is.
    EXPECT_EQ(statusText(pane, "mediaFallbackStatus"), "Using direct fallback (Spotify)");
    MediaPlaybackState state;
    state.title = QStringLiteral("Song");
    state.appName = QStringLiteral("Spotify");
    players->onStateChanged(state);
    EXPECT_EQ(statusText(pane, "mediaFallbackStatus"), "Using direct fallback (Spotify)");

    // Turning the fallback off only stores the key; the running one stays.
    child<QCheckBox>(pane, MusicManager::kAllowScriptFallbackKey)->click();
    EXPECT_EQ(settings.defaults.boolean(MusicManager::kAllowScriptFallbackKey), false);
    EXPECT_EQ(statusText(pane, "mediaFallbackStatus"), "Using direct fallback (Spotify)");
    manager->stop();
}

} // namespace
} // namespace kyrozand::test
