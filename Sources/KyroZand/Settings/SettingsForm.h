#pragma once

// The grouped form every settings pane is made of: titled sections one under another,
// scrolled when they are taller than the window. Sections, notes and spacing follow the
// rules written down in Support/ZandStyle.md; the style draws each section's box.

#include <QScrollArea>

class QFormLayout;
class QGroupBox;
class QLabel;
class QVBoxLayout;

namespace kyrozand {

class SettingsForm : public QScrollArea {
    Q_OBJECT
public:
    struct Section {
        QGroupBox* box = nullptr;
        QFormLayout* form = nullptr;
    };

    explicit SettingsForm(QWidget* parent = nullptr);

    // A new section at the end, titled `title`.
    Section addSection(const QString& title);

    // An explanatory note: caption size, secondary colour, wrapped, plain text.
    [[nodiscard]] static QLabel* note(const QString& text, QWidget* parent = nullptr);
    // A label of fixed text shown verbatim.
    [[nodiscard]] static QLabel* plainLabel(const QString& text, QWidget* parent = nullptr);

private:
    QVBoxLayout* sections_;
};

} // namespace kyrozand
