#pragma once

// The card on which the user confirms or declines one action run that waits for
// review: the action's title, its provider, its arguments by name, and the two
// answers, which go straight to the plugin host's router.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Plugins/NativePluginRecord.h"
#include "zand/ActionRecords.h"
#include "zand/RouterClock.h"

class QLabel;

namespace zand {
class ActionRouter;
}

namespace kyrozand {

class NativePluginStore;

class PluginActionReviewView final : public QWidget {
    Q_OBJECT
public:
    // A participant's display name.
    using Names = std::function<QString(const std::string& participantID)>;

    PluginActionReviewView(zand::ActionRun run, NativePluginStore& store,
                           zand::RouterClock clock = zand::RouterClock::system(), QWidget* parent = nullptr);
    // For a view that holds the router itself (the automations are started with the
    // plugin host's router); `names` gives the provider's name.
    PluginActionReviewView(zand::ActionRun run, zand::ActionRouter& router, const Names& names,
                           zand::RouterClock clock = zand::RouterClock::system(), QWidget* parent = nullptr);

    // The names the store knows, read when asked.
    [[nodiscard]] static Names names(const NativePluginStore& store);

    [[nodiscard]] const zand::ActionRun& run() const { return run_; }

    // A built-in participant's name, else the installed plugin's, else the id.
    [[nodiscard]] static QString participantName(const std::string& id,
                                                 const std::map<std::string, QString>& localNames,
                                                 const std::vector<NativePluginRecord>& plugins);
    // Name and shown value of each argument, names in code-point order.
    [[nodiscard]] static std::vector<std::pair<QString, QString>>
    argumentRows(const zand::PluginValues& arguments);

    void confirm();
    void decline();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PluginActionReviewView(zand::ActionRun run, std::function<zand::ActionRouter*()> router,
                           const QString& provider, zand::RouterClock clock, QWidget* parent);

    zand::ActionRun run_;
    std::function<zand::ActionRouter*()> router_;
    zand::RouterClock clock_;
    QLabel* error_ = nullptr;
};

} // namespace kyrozand
