#pragma once

#include <QMainWindow>

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    void OpenSerialFromSettings();

public slots:
    void LoginUpdated();
};

extern MainWindow* g_MainWindow;
