#pragma once

// One form card: the form's inputs, then either its submit row with the status of the
// run it started, or, while that run waits for review, the review block with the
// submitted arguments read back from the run and "Cancel" / "Confirm".

#include <QFrame>

#include <map>
#include <optional>
#include <string>

#include "Plugins/Views/PluginFormRules.h"
#include "zand/PluginForm.h"

class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace zand {
class FittedLabel;
struct ActionRun;
} // namespace zand

namespace kyrozand {

class PluginFormHost;

class PluginFormView final : public QFrame {
    Q_OBJECT
public:
    PluginFormView(std::string pluginID, zand::PluginForm form, PluginFormHost& host,
                   QWidget* parent = nullptr);

    // A newer value of the form: a different one declines a waiting run and starts
    // over from the new defaults.
    void setForm(zand::PluginForm form);
    // Follows the host's runs again.
    void refresh();

    [[nodiscard]] const zand::PluginForm& form() const { return form_; }
    [[nodiscard]] const form_rules::Entry& entry() const { return entry_; }
    [[nodiscard]] const std::optional<zand::Uuid>& runID() const { return runID_; }
    [[nodiscard]] const std::optional<std::string>& error() const { return error_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void reset();
    void buildInputs();
    void cancelReview();
    void submit();
    void confirm();
    void cancel();
    void bringReviewIntoView();

    // What the card's foot holds: the review of one run, or the action row with or
    // without "Cancel" and a status.
    struct BottomShape {
        std::optional<zand::Uuid> review;
        bool cancelShown = false;
        bool statusShown = false;
        bool operator==(const BottomShape&) const = default;
    };
    void buildBottom(const BottomShape& shape, const zand::ActionRun* run);

    std::string pluginID_;
    zand::PluginForm form_;
    PluginFormHost& host_;
    form_rules::Entry entry_;
    std::optional<zand::Uuid> runID_;
    std::optional<std::string> error_;
    bool shown_ = false;
    bool wasShown_ = false;
    // Hidden, and not yet known whether it left the screen or only moved (see hideEvent).
    bool leavePending_ = false;
    // It left the screen: the next show starts over.
    bool left_ = false;
    // The review block was shown by the last refresh: it is scrolled into view only as
    // it appears, never again while the user looks at it.
    bool reviewing_ = false;

    QVBoxLayout* layout_ = nullptr;
    QWidget* inputs_ = nullptr;
    QWidget* bottom_ = nullptr;
    std::optional<BottomShape> bottomShape_;
    // The action row's controls while it is shown.
    QPushButton* submit_ = nullptr;
    QPushButton* cancel_ = nullptr;
    zand::FittedLabel* status_ = nullptr;
    QLabel* error_label_ = nullptr;
};

} // namespace kyrozand
