/*
 * Draws one entry as a small tile and turns raw mouse, focus and menu events into signals, leaving
 * it to ShelfView to select, open or drag. The setters store state and ask for a repaint;
 * paintEvent then picks the first that applies of the gone mark, the thumbnail, the icon and the
 * kind symbol. Presses pass through press(), which counts quick ones in a row, and the release
 * reports a click or a double click unless a drag began in between.
 */
#include "Features/Shelf/ShelfTileView.h"

#include <QContextMenuEvent>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QLineF>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleHints>

#include "Panel/PanelLabel.h"
#include "Panel/PanelSymbols.h"
#include "Support/AccessibleControls.h"
#include "Support/ZandStyle.h"

namespace kyrozand {

ShelfTileView::ShelfTileView(const ShelfItem& item, QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_NoSystemBackground);
    setFixedSize(kSize);
    // A click does not focus the tile by this policy; ShelfView::takeKeyboard does it when the
    // click is reported.
    setFocusPolicy(Qt::TabFocus);
    setProperty(ZandStyle::focusRadiusProperty, 10.0);
    AccessibleControls::setRole(this, QAccessible::ListItem);
    setItem(item);
}

void ShelfTileView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    const Qt::FocusReason reason = event->reason();
    // Arrow keys arrive as OtherFocusReason, which ShelfView::focusCell passes. Focus by mouse is
    // left out: ShelfView would otherwise change the selection before the click is applied with
    // its modifiers.
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::OtherFocusReason)
        Q_EMIT focusedByKeyboard();
}

// Both texts depend on item_ and gone_, so setItem and setGone each call this after a change.
void ShelfTileView::describe() {
    // Read aloud as it is: the name, and in plain words what the entry is.
    QString description;
    if (gone_)
        description = QStringLiteral("The file is no longer there.");
    else if (item_.isFile())
        description = QStringLiteral("File");
    else if (item_.isLink())
        description = QStringLiteral("Link to ") + item_.url().toDisplayString();
    else
        description = QStringLiteral("Text");
    setAccessibleDescription(description);
    // Marked as rich text around the escaped name, so a name that looks like markup is
    // shown as it is, never interpreted.
    QString tip = QStringLiteral("<qt>") + item_.displayName().toHtmlEscaped();
    if (gone_)
        tip += QStringLiteral("<br>The file is no longer there.");
    setToolTip(tip + QStringLiteral("</qt>"));
}

void ShelfTileView::setGone(bool gone) {
    if (gone_ == gone)
        return;
    gone_ = gone;
    // If the file comes back, the tile shows its icon or symbol until it is given a thumbnail
    // again.
    if (gone_)
        thumbnail_ = QImage();
    describe();
    update();
}

// Leaves the selection and the gone mark alone; ShelfView::placeTilesNow sets both right after.
void ShelfTileView::setItem(const ShelfItem& item) {
    item_ = item;
    // The icon is looked up here and kept, so painting never has to look at the file. hasFilePath
    // is asked before the path is dereferenced.
    icon_ = item_.isFile() && item_.hasFilePath() ? fileIcon(*item_.filePath()) : QIcon();
    setAccessibleName(item_.displayName());
    describe();
    update();
}

void ShelfTileView::setSelected(bool selected) {
    if (selected_ == selected)
        return;
    selected_ = selected;
    AccessibleControls::setSelected(this, selected);
    update();
}

// A thumbnail can arrive from the loader after the file was marked gone, so gone_ is checked here
// as well as in setGone.
void ShelfTileView::setThumbnail(const QImage& thumbnail) {
    // A picture of a file that is gone would say it is still there.
    thumbnail_ = gone_ ? QImage() : thumbnail;
    update();
}

void ShelfTileView::setAccent(const QColor& accent) {
    accent_ = accent;
    update();
}

QIcon ShelfTileView::fileIcon(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    // By the name alone: matching by content reads the file, and this runs on the main
    // thread, where a pipe or a file on a mount that stopped answering would hold it.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    // The theme may lack the exact type, such as image-png, but have the generic image-x-generic.
    // With neither, the icon stays null and the kind symbol is painted.
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    return icon;
}

QString ShelfTileView::kindSymbol(const ShelfItem& item) {
    switch (item.which()) {
    case ShelfItem::Kind::Case::file:
        return QStringLiteral("doc");
    case ShelfItem::Kind::Case::link:
        return QStringLiteral("link");
    case ShelfItem::Kind::Case::text:
        return QStringLiteral("text.alignleft");
    }
    return {};
}

void ShelfTileView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel, so the border's 1-pixel line covers whole pixels instead of
    // straddling two.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (selected_) {
        QColor fill = accent_;
        fill.setAlphaF(0.22f);
        QColor border = accent_;
        border.setAlphaF(0.75f);
        p.setPen(QPen(border, 1));
        p.setBrush(fill);
        p.drawRoundedRect(frame, 10, 10);
    }
    // In the 86 by 84 tile this square starts at (16, 5) and ends at y 59; the name is placed from
    // that bottom edge.
    const QRectF square((width() - 54) / 2.0, 5, 54, 54);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 18));
    p.drawRoundedRect(square, 9, 9);
    if (gone_) {
        const QRectF box(square.center().x() - 11, square.top() + 8, 22, 22);
        PanelSymbols::paint(p, kindSymbol(item_), box, QColor(255, 255, 255, 90));
        p.setFont(panelFont(10, QFont::Medium));
        p.setPen(QColor(255, 255, 255, 217));
        p.drawText(QRectF(square.left(), box.bottom() + 2, square.width(), 16),
                   Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("Gone"));
    } else if (!thumbnail_.isNull()) {
        // A 400 by 300 picture becomes 48 by 36; one smaller than 48 is enlarged to fit.
        const QSizeF fitted = QSizeF(thumbnail_.size()).scaled(48, 48, Qt::KeepAspectRatio);
        const QRectF box(square.center().x() - fitted.width() / 2, square.center().y() - fitted.height() / 2,
                         fitted.width(), fitted.height());
        QPainterPath clip;
        clip.addRoundedRect(box, 6, 6);
        // The clip must be undone before the name is drawn, as the name lies outside it.
        p.save();
        p.setClipPath(clip);
        p.drawImage(box, thumbnail_);
        p.restore();
    } else if (!icon_.isNull()) {
        const QRect box(int(square.center().x()) - 20, int(square.center().y()) - 20, 40, 40);
        icon_.paint(&p, box);
    } else {
        const QRectF box(square.center().x() - 11, square.center().y() - 11, 22, 22);
        PanelSymbols::paint(p, kindSymbol(item_), box, QColor(255, 255, 255, 166));
    }
    p.setFont(panelFont(11));
    p.setPen(QColor(255, 255, 255, 217));
    const QRectF nameBox((width() - 76) / 2.0, square.bottom() + 4, 76, height() - square.bottom() - 9);
    // Measured with the font set above. simplified() turns line breaks into spaces, so a text
    // entry fits on one line, and eliding in the middle keeps a file name's extension.
    const QString name = p.fontMetrics().elidedText(item_.displayName().simplified(), Qt::ElideMiddle, 76);
    p.drawText(nameBox, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, name);
}

void ShelfTileView::press(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const QStyleHints* hints = QGuiApplication::styleHints();
    const quint64 now = event->timestamp();
    // Each press is compared with the one before it: with a 400 ms interval, presses at 1000 and
    // 1250 in one place count 1 and 2, and one at 1700 starts again at 1. An earlier timestamp
    // wraps to a huge unsigned difference and also starts again.
    const bool follows =
        hasPressed_ && now - lastPressTime_ <= quint64(hints->mouseDoubleClickInterval()) &&
        QLineF(lastPressPosition_, event->position()).length() <= hints->mouseDoubleClickDistance();
    clickCount_ = follows ? clickCount_ + 1 : 1;
    hasPressed_ = true;
    lastPressTime_ = now;
    lastPressPosition_ = event->position();
    pressPosition_ = event->position();
    pressed_ = true;
}

void ShelfTileView::mousePressEvent(QMouseEvent* event) {
    press(event);
    event->accept();
}

// Qt sends the second press of a double click as this event in place of a press, so it has to be
// counted here too.
void ShelfTileView::mouseDoubleClickEvent(QMouseEvent* event) {
    press(event);
    event->accept();
}

void ShelfTileView::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_)
        return;
    if (QLineF(pressPosition_, event->position()).length() > kDragThreshold) {
        // Cleared before the signal, so one press starts at most one drag and its release is not
        // reported as a click.
        pressed_ = false;
        Q_EMIT dragStarted();
    }
}

void ShelfTileView::mouseReleaseEvent(QMouseEvent* event) {
    // Letting go of another button while the left one is held leaves the press pending.
    if (!pressed_ || event->button() != Qt::LeftButton)
        return;
    pressed_ = false;
    // A double click therefore reports clicked at its first release and doubleClicked at its
    // second.
    if (clickCount_ < 2)
        Q_EMIT clicked(event->modifiers());
    else
        Q_EMIT doubleClicked();
}

void ShelfTileView::contextMenuEvent(QContextMenuEvent* event) {
    Q_EMIT menuRequested(event->globalPos());
    event->accept();
}

} // namespace kyrozand
