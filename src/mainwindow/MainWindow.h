#pragma once

#include <QMainWindow>

class PelTraceMgrChannel;
class PelTraceMgrDispatcher;
class PelTraceMgrListView;

// The one top-level window and the owner of the process-wide objects.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    void OpenSerialFromSettings();

    PelTraceMgrListView* TraceList() const { return traceList; }

public slots:
    void LoginUpdated();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    PelTraceMgrListView* traceList = nullptr;
};

extern MainWindow* g_MainWindow;
extern const char* const g_AppVersion;

// Serial traffic traces; created during static initialisation, so the
// dispatcher's thread runs before main starts. Never destroyed.
extern PelTraceMgrDispatcher* const SerialTraceDispatcher;
extern PelTraceMgrChannel* const SerialTraceChannel;
