/*
 * Shows a path in a line edit, cutting its start when it does not fit, and keeps the tooltip equal
 * to the whole text. ShownText compares the text's width with LineRect's width. When the result
 * equals the text, paintEvent lets QLineEdit paint, with its cursor and selection. Otherwise it
 * draws the frame and the left-elided text itself, in the same rectangle.
 */
#include "core/PathLineEdit.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

PathLineEdit::PathLineEdit(QWidget* parent)
    : QLineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, [this](const QString& path) { setToolTip(path); });
}

QString PathLineEdit::ShownText() const
{
    const QString path = text();
    const int room = LineRect().width();
    // A focused editable field is left to QLineEdit, so the operator types into the whole path.
    if ((hasFocus() && !isReadOnly()) || fontMetrics().horizontalAdvance(path) < room)
        return path;
    return fontMetrics().elidedText(path, Qt::ElideLeft, room);
}

QRect PathLineEdit::LineRect() const
{
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    // The style's contents less the text margins, then QLineEdit's own 2 px
    // on each side; one line high, centred.
    const QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this) - textMargins();
    const int height = fontMetrics().height();
    // The line is centred vertically, rounding up. With r 24 px high and a font 15 px high, the
    // line starts (24 - 15 + 1) / 2 = 5 px down.
    return QRect(r.x() + 2, r.y() + (r.height() - height + 1) / 2, r.width() - 4, height);
}

void PathLineEdit::paintEvent(QPaintEvent* event)
{
    const QString shown = ShownText();
    if (shown == text()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter.drawText(LineRect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
}
