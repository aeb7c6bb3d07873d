#include "Features/Todos/TodosWidgetView.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "Features/Todos/TodoAddField.h"
#include "Features/Todos/TodoRowPainting.h"
#include "Features/Todos/TodoText.h"
#include "Features/Todos/TodosListView.h"
#include "Features/Todos/TodosStore.h"
#include "Panel/PanelLabel.h"
#include "Panel/PanelSymbols.h"
#include "Support/FieldPaste.h"
#include "Support/FileNoticeBanner.h"

namespace kyrozand {

// "To-dos" with its symbol at the leading edge, the summary at the trailing edge.
class TodosWidgetView::Header final : public QWidget {
public:
    explicit Header(TodosStore& store, QWidget* parent) : QWidget(parent), store_(store) {
        setAttribute(Qt::WA_NoSystemBackground);
        setFixedHeight(static_cast<int>(std::ceil(QFontMetricsF(titleFont()).height())));
        connect(&store_, &TodosStore::changed, this, qOverload<>(&QWidget::update));
    }

    [[nodiscard]] QString summary() const {
        return TodoText::summary(store_.openCount(), store_.doneCount(), store_.todos().empty());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        const double midY = height() / 2.0;
        const QColor title = TodoRowPainting::white(0.92);
        constexpr double symbol = 13;
        PanelSymbols::paint(painter, QStringLiteral("checklist"), TodoRowPainting::symbolBox(0, midY, symbol),
                            title);
        const QFont font = titleFont();
        const QFontMetricsF metrics(font);
        painter.setFont(font);
        painter.setPen(title);
        painter.drawText(QPointF(symbol + 6, midY + (metrics.ascent() - metrics.descent()) / 2),
                         QStringLiteral("To-dos"));
        const QString text = summary();
        if (text.isEmpty())
            return;
        const QFont small = panelFont(11);
        const QFontMetricsF smallMetrics(small);
        painter.setFont(small);
        const double baseline = midY + (smallMetrics.ascent() - smallMetrics.descent()) / 2;
        double x = width() - TodoText::tabularWidth(text, small);
        // The dot between the counts is a pixel or two: at the counts' opacity its few
        // pixels, never fully covered, do not read; it is drawn as strong as the title.
        const qsizetype dot = text.indexOf(QChar(0x00B7));
        const QString parts[3] = {text.left(dot < 0 ? text.size() : dot),
                                  dot < 0 ? QString() : text.mid(dot, 1),
                                  dot < 0 ? QString() : text.mid(dot + 1)};
        for (int i = 0; i < 3; ++i) {
            painter.setPen(i == 1 ? title : TodoRowPainting::white(0.65));
            TodoText::drawTabular(painter, parts[i], QPointF(x, baseline));
            x += TodoText::tabularWidth(parts[i], small);
        }
    }

private:
    static QFont titleFont() { return panelFont(13, QFont::DemiBold); }

    TodosStore& store_;
};

TodosWidgetView::TodosWidgetView(TodosStore& store, UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), store_(store) {
    setAttribute(Qt::WA_NoSystemBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    header_ = new Header(store_, this);
    addField_ = new TodoAddField(store_, this);
    list_ = new TodosListView(store_, defaults, this);
    column->addWidget(header_);
    // Under the title: the line about a to-dos file that could not be read or saved.
    auto* notice = new FileNoticeBanner(store_.notice(), this);
    notice->setObjectName(QStringLiteral("todosFileNotice"));
    column->addWidget(notice);
    column->addWidget(addField_);
    // What became of a paste into the field is told between it and the list, which
    // moves down meanwhile: over the list, the line hid the first to-do.
    column->addWidget(FieldPaste::noticePlace(this));
    column->addWidget(list_, 1);
}

QString TodosWidgetView::summary() const {
    return header_->summary();
}

} // namespace kyrozand
