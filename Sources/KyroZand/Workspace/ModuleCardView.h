#pragma once

// A script module drawn from its stored record: its name with a running indicator, the
// components of its card (or, expanded, of its page) filled from its state and
// settings, its last failure with "Try again", and "Stop" while it runs. Every button
// asks the module store for a run; the store decides. The view keeps nothing of the
// module and redraws whenever the store publishes a change.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>

#include "zand/ModulePackage.h"
#include "zand/ModuleRecords.h"

namespace kyrozand {

class ModuleStore;

class ModuleCardView final : public QWidget {
    Q_OBJECT
public:
    ModuleCardView(ModuleStore& store, const QString& moduleID, bool expanded, QWidget* parent = nullptr);

    [[nodiscard]] const QString& moduleID() const { return moduleID_; }

    // A progress component's value out of 100: the state entry under `valueKey` (the
    // empty key when absent, "0" when missing) read as a decimal number, 0 when it is
    // not one or not finite, and held between 0 and 100.
    [[nodiscard]] static double progressValue(const zand::ModuleTextMap& state,
                                              const std::optional<std::string>& valueKey);

private:
    void scheduleRebuild();
    void rebuild();

    // What the card was last drawn from: the module's record by its revision in the
    // store (0 for none), so the card keeps no copy of it.
    struct Drawn {
        std::uint64_t revision = 0;
        std::optional<QString> error;
        bool running = false;
        friend bool operator==(const Drawn&, const Drawn&) = default;
    };

    ModuleStore& store_;
    QString moduleID_;
    bool expanded_;
    QPointer<QWidget> content_;
    Drawn drawn_;
    bool rebuildPending_ = false;
};

} // namespace kyrozand
