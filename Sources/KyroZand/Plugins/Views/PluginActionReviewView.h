#pragma once

// The card on which the user confirms or declines one action run that waits for
// review: the action's title, its provider, its arguments by name, and the two
// answers, which go straight to the plugin host's router.

#include <QPointer>
#include <QWidget>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Plugins/NativePluginRecord.h"
#include "zand/ActionRecords.h"
#include "zand/RouterClock.h"

class QLabel;

namespace kyrozand {

class NativePluginStore;

class PluginActionReviewView final : public QWidget {
    Q_OBJECT
public:
    PluginActionReviewView(zand::ActionRun run, NativePluginStore& store,
                           zand::RouterClock clock = zand::RouterClock::system(), QWidget* parent = nullptr);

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
    zand::ActionRun run_;
    QPointer<NativePluginStore> store_;
    zand::RouterClock clock_;
    QLabel* error_ = nullptr;
};

} // namespace kyrozand
