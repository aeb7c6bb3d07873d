#pragma once

// Keeps the workflow editor from losing an edit the user has not saved: closing its
// window or quitting the program first asks, as desktop editors do, whether to save the
// changes, discard them or cancel. Only the user's own requests ask. A quit that nobody
// can answer (a signal at logout) asks nothing and does not write the edit over the
// saved workflow: the edit is kept as a recovery copy beside the workflows file, and the
// log says where. An end that cannot ask the page (the display gone, and the page with
// it) keeps the edit the page last reported.
//
// When the editor next opens, each recovery copy is offered once: restored as an edit
// not yet saved, or discarded. A copy of a workflow that no longer exists is offered as
// a new workflow.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "zand/workflows/WorkflowDocument.h"

class QMessageBox;
class QWidget;

namespace kyrozand {

class AutomationWebView;

class UnsavedEditPrompt final : public QObject {
    Q_OBJECT
public:
    // Watches the window that `content` ends up in (known once it is shown) and asks
    // before every quit while it lives.
    UnsavedEditPrompt(AutomationWebView& editor, QWidget& content);

    // Calls `proceed` once there is nothing to lose: no unsaved edit, or one the user
    // saved or discarded. Cancel (or a save that failed) leaves it uncalled.
    void ask(std::function<void()> proceed);

    // Without asking: writes an unsaved edit to its recovery copy, then calls `done`
    // (also when there is nothing to keep, or the page does not answer in time).
    static constexpr int keepAnswerMs = 1500;
    void keep(std::function<void()> done);
    // At once, without the page: writes the edit the page last reported to its recovery
    // copy.
    void keepReported();
    // The recovery copy of the workflow `document` (its JSON text) in `folder`.
    [[nodiscard]] static QString recoveryPath(const QString& folder, const std::string& document);
    // The recovery copies in `folder`, newest first.
    [[nodiscard]] static QStringList recoveryCopies(const QString& folder);

    // The question while it is shown.
    [[nodiscard]] QMessageBox* question() const;
    // The offer of a recovery copy while it is shown.
    [[nodiscard]] QMessageBox* restoreQuestion() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchWindow();
    void askAbout(const std::string& document);
    void answered(int button, const std::string& document);
    void settle(bool proceed);
    void bringWindowForward();
    // `quitting`: kept as the program ends, else as the page's renderer ended.
    void writeRecoveryCopy(const std::string& document, bool quitting = true);
    void offerRecoveryCopies();
    void offer(const QString& path, const zand::WorkflowDocument& edit,
               const std::optional<zand::WorkflowDocument>& stored);

    QPointer<AutomationWebView> editor_;
    QWidget& content_;
    QPointer<QWidget> window_;
    QPointer<QMessageBox> question_;
    QPointer<QMessageBox> restoreQuestion_;
    bool offered_ = false;
    std::vector<std::function<void()>> waiting_;
    bool reading_ = false;
    bool closing_ = false;
};

} // namespace kyrozand
