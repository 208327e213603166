/*
 * A label that emits clicked() on any mouse press.
 */
#include "core/ClickableLabel.h"

ClickableLabel::ClickableLabel(QWidget* parent)
    : QLabel(parent, Qt::WindowFlags())
{
}

void ClickableLabel::mousePressEvent(QMouseEvent*)
{
    emit clicked();
}
