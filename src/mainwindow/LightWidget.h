#pragma once

#include <QColor>
#include <QWidget>

// A round status light: onColor when on, offColor when off. A press on it
// emits clicked(), so it doubles as a button.
class LightWidget : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool on READ isOn WRITE setOn)
public:
    explicit LightWidget(QWidget* parent);

    bool isOn() const { return on; }
    void setOn(bool value);
    QColor onColorValue() const { return onColor; }

signals:
    void clicked();

public slots:
    void turnOff();
    void turnOn();
    void turnColor(QColor NewColorOn);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QColor onColor;
    QColor offColor;
    bool on;
};
