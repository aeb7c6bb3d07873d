#pragma once

// The card that asks before an action with a confirmation runs: its sentence, then
// "Cancel" and "Confirm". It lies over the centre of the view that owns it.

#include <QFrame>

class QLabel;
class QPushButton;

namespace zand {

class CollectionConfirmationCard final : public QFrame {
    Q_OBJECT
public:
    explicit CollectionConfirmationCard(QWidget* parent);

    void setSentence(const QString& sentence);
    // Centres the card over its parent, at most 360 points wide.
    void place();

Q_SIGNALS:
    void cancelled();
    void confirmed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* sentence_;
};

} // namespace zand
