#pragma once

// The content under the open panel's header, chosen by the panel's tab: the display's
// workspace, the tray card with the shelf, or the tools view with its sidebar. The
// selected tool lives as long as this view, which the panel makes anew at every
// opening, so every opening starts on "Workflows".

#include <QFileDialog>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "Panel/DashboardContent.h"

namespace kyrozand {

class PanelButton;
class PanelCard;
class PanelWidgetProviders;

class DashboardView final : public QWidget {
    Q_OBJECT
public:
    DashboardView(const QString& tab, const QString& displayID, PanelWidgetProviders& providers,
                  QWidget* parent = nullptr);

    // The panel's tab changed; the selected tool stays.
    void setTab(const QString& tab);

    [[nodiscard]] const QString& tab() const { return tab_; }
    [[nodiscard]] const QString& tool() const { return tool_; }
    [[nodiscard]] DashboardContent content() const { return content_; }
    // The view that fills this one now; none where the content does not exist yet.
    [[nodiscard]] QWidget* contentView() const { return view_; }
    [[nodiscard]] QFileDialog* addFilesDialog() const { return dialog_; }

private:
    void rebuild();
    QWidget* makeTrayCard();
    QWidget* makeToolsView();
    void selectTool(const QString& tool);
    void addFiles();

    QString tab_;
    QString displayID_;
    PanelWidgetProviders& providers_;
    DashboardContent content_ = DashboardContent::workspace;
    QString tool_;
    QPointer<QWidget> view_;
    QPointer<PanelCard> toolCard_;
    QList<QPointer<PanelButton>> toolButtons_;
    QPointer<QFileDialog> dialog_;
    bool built_ = false;
};

// The chooser of "Add Files…": several files and folders at once, without the
// desktop's own dialog, whose file mode cannot take folders and files together.
class AddFilesDialog final : public QFileDialog {
    Q_OBJECT
public:
    explicit AddFilesDialog(QWidget* parent = nullptr);
    [[nodiscard]] const QStringList& chosen() const { return chosen_; }

public Q_SLOTS:
    void accept() override;

private:
    QStringList chosen_;
};

} // namespace kyrozand
