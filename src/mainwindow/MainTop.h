#pragma once

#include <QString>
#include <QWidget>

namespace Ui {
class MainTop;
}

// The dashboard strip across the top of the main window: the connected
// instrument, the background job, the open project, and the trace list.
// It stores nothing: every refresh re-reads the shared state, and refreshes
// come only from the project's signals and the worker's counter.
class MainTop : public QWidget {
    Q_OBJECT
public:
    explicit MainTop(QWidget* parent);
    ~MainTop() override;

    // The widget on which the main window lays the trace list.
    QWidget* TraceHost() const;

public slots:
    void on_toolButton_clicked();

private slots:
    void on_pushButton_clicked();
    void ProjectLoaded();
    void AsyncTaskUpdated();
    void SensorUpdated();
    void SensorModeUpdated();
    void on_LblActiveProject_linkActivated(QString link);

private:
    Ui::MainTop* ui;
};
