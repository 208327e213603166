/*
 * Draws a filled, antialiased ellipse across the whole widget in the on or off colour. setOn
 * repaints only when the state actually changes. turnColor replaces the on colour and then
 * switches the light on.
 */
#include "mainwindow/LightWidget.h"

#include <QPainter>

LightWidget::LightWidget(QWidget* parent)
    : QWidget(parent)
    , onColor(Qt::green)
    , offColor(Qt::red)
    , on(false)
{
}

void LightWidget::setOn(bool value)
{
    if (value == on)
        return;
    on = value;
    update();
}

void LightWidget::turnOff()
{
    setOn(false);
}

void LightWidget::turnOn()
{
    setOn(true);
}

void LightWidget::turnColor(QColor NewColorOn)
{
    onColor = NewColorOn;
    // The colour changes even when the light is already on.
    if (on)
        update();
    turnOn();
}

void LightWidget::mousePressEvent(QMouseEvent*)
{
    emit clicked();
}

void LightWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(QBrush(on ? onColor : offColor, Qt::SolidPattern));
    // The ellipse spans the full width and height, so a widget that is not square draws an oval.
    painter.drawEllipse(0, 0, width(), height());
}
