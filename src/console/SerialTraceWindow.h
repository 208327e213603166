#pragma once

#include <QDialog>

class PelTraceMgrChannel;
class PelTraceMgrListView;

namespace Ui {
class SerialTraceWindow;
}

// The serial port monitor: a plain window listing the traffic of the serial
// line (lines sent, answers, port openings, errors) as the serial channel
// traces it. One instance for the run; closing only hides it, and it keeps
// collecting while hidden.
class SerialTraceWindow : public QDialog {
    Q_OBJECT
public:
    // Creates the window on the first call, on that call's channel (later
    // calls keep it), then shows it non-modal at (30, 30).
    static void Show(PelTraceMgrChannel* channel);
    // Hides the window if it was ever created.
    static void Close();

    // The one window, null before the first Show.
    static SerialTraceWindow* Instance();

    ~SerialTraceWindow() override;

private:
    explicit SerialTraceWindow(PelTraceMgrChannel* channel);

    Ui::SerialTraceWindow* ui;
    PelTraceMgrListView* list;
};
