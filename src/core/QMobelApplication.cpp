#include "core/QMobelApplication.h"

#include "core/MessageBoxSeam.h"
#include "core/PelTraceMgrChannel.h"

#include <QMessageBox>
#include <QSocketNotifier>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <exception>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

QPointer<QWidget> QMobelApplication::boxOwner;
QMobelApplication::BoxHook QMobelApplication::boxHook;

namespace {
// The signal handler may only write: the GUI thread reads the bytes and acts.
int g_terminatePipe[2] = { -1, -1 };
// The object whose end gives SIGTERM back to the system (compared, never used).
const QObject* g_terminateWatcher = nullptr;
// Set by the handler: the pipe's byte is gone once the event loop has read it.
// SIGTERM may be handled on any thread that does not block it, and the GUI
// thread reads the flag.
std::atomic<int> g_terminateCame { 0 };
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler may only touch lock-free atomics");

void onTerminateSignal(int)
{
    g_terminateCame = 1;
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_terminatePipe[1], &byte, 1);
    errno = saved;
}
}

QMobelApplication::QMobelApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    // Numbers in files, commands and tables are written and parsed as "1.5", never "1,5".
    std::setlocale(LC_NUMERIC, "C");
    // A write past the file-size limit then fails with an error the program
    // reports, as on a full disk, instead of ending the program silently.
    std::signal(SIGXFSZ, SIG_IGN);
}

bool QMobelApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ReportUnhandled(CurrentExceptionText());
    }
    return true;
}

QString QMobelApplication::CurrentExceptionText()
{
    try {
        throw;
    } catch (const std::exception& e) {
        return QStringLiteral("Unhandled C++ Exception : %1").arg(QString::fromUtf8(e.what()));
    } catch (...) {
        return QStringLiteral("Unhandled C++ Exception");
    }
}

QString QMobelApplication::BoxCaption() const
{
    return QStringLiteral("%1 - Unhandled Exception ").arg(objectName());
}

void QMobelApplication::ReportUnhandled(const QString& text)
{
    const QString caption = BoxCaption();
    const bool onGuiThread = QThread::currentThread() == thread();
    // Off the GUI thread the box waits for it, and while the program ends on
    // its own no box comes: the trace is what is sure to stay of it.
    if (!onGuiThread || MessageBoxSeam::Unattended())
        PelTraceMgrChannel::Default()->GetDispatcher()->Trace(PelTraceMgrLevel::Error,
                                                             QStringLiteral("QMobelApplication"), text);
    if (onGuiThread) {
        ShowBox(caption, text);
        return;
    }
    QMetaObject::invokeMethod(this, [caption, text] { ShowBox(caption, text); }, Qt::QueuedConnection);
}

void QMobelApplication::ShowBox(const QString& caption, const QString& text)
{
    // The program is ending on its own: no one would close the box (its text
    // is traced). Before the hook, which stands for the box.
    if (MessageBoxSeam::Unattended())
        return;
    if (boxHook) {
        boxHook(caption, text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, boxOwner.data());
    box.exec();
}

void QMobelApplication::WatchTerminate(QObject* context, std::function<void()> onTerminate)
{
    // Without the pipe SIGTERM ends the program as the system's default does.
    if (g_terminatePipe[0] < 0 && ::pipe2(g_terminatePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    g_terminateWatcher = context;
    auto* notifier = new QSocketNotifier(g_terminatePipe[0], QSocketNotifier::Read, context);
    connect(notifier, &QSocketNotifier::activated, context, [handler = std::move(onTerminate)] {
        // Drained every time: a byte left behind would wake the loop again at once, without end.
        char bytes[64];
        while (::read(g_terminatePipe[0], bytes, sizeof bytes) > 0) {
        }
        handler();
    });
    connect(context, &QObject::destroyed, [context] {
        if (g_terminateWatcher == context) {
            // After a SIGTERM the program is ending on it: a second one (a
            // script's "kill; kill") must not cut the stop of its threads and
            // the last lines of its logs.
            std::signal(SIGTERM, g_terminateCame ? SIG_IGN : SIG_DFL);
            g_terminateCame = 0;
        }
    });
    struct sigaction action {};
    action.sa_handler = onTerminateSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
}

bool QMobelApplication::TerminatePending()
{
    int waiting = 0;
    return g_terminatePipe[0] >= 0 && ::ioctl(g_terminatePipe[0], FIONREAD, &waiting) == 0 && waiting > 0;
}

bool QMobelApplication::Terminating()
{
    return g_terminateCame != 0;
}

void QMobelApplication::SetBoxOwner(QWidget* owner)
{
    boxOwner = owner;
}

QWidget* QMobelApplication::BoxOwner()
{
    return boxOwner.data();
}

void QMobelApplication::SetBoxHook(BoxHook hook)
{
    boxHook = std::move(hook);
}

QString QMobelApplication::StyleSheet()
{
    // One rule for the normal, the pressed and the disabled state per word,
    // blue first. The later border declarations win over "border:none;".
    static const char* const words[][3] = {
        {"btBlue", "rgba(102,152,203,1)", "rgba(92, 122, 163,1)"},
        {"btGreen", "#43a047", "#1b5e20"},
        {"btOrange", "#fb8c00", "#e65100"},
    };
    QString sheet;
    for (const auto& w : words) {
        const QString word = QLatin1String(w[0]);
        sheet += QStringLiteral("QPushButton[statusTip=%1],QPushButton[accessibleDescription=%1]\n{\n"
                                "    border:none;\n"
                                "    background-color:%2;\n"
                                "    color:white;\n"
                                "    border: 1px solid rgba(0,0,0,0.21);\n"
                                "    border-bottom: 3px solid rgba(0,0,0,0.21);\n"
                                "    font: 14px Calibri;\n"
                                "    padding:-3px;\n"
                                "}\n")
                     .arg(word, QLatin1String(w[1]));
        sheet += QStringLiteral("QPushButton[statusTip=%1]:pressed,QPushButton[accessibleDescription=%1]:pressed\n{\n"
                                "    background-color:%2;\n"
                                "    border: 1px solid rgba(0,0,0,0.51);\n"
                                "}\n")
                     .arg(word, QLatin1String(w[2]));
        // Without it a disabled button keeps its colour and looks clickable.
        sheet += QStringLiteral("QPushButton[statusTip=%1]:disabled,QPushButton[accessibleDescription=%1]:disabled\n{\n"
                                "    background-color:%2;\n"
                                "    color:%3;\n"
                                "    border: 1px solid rgba(0,0,0,0.12);\n"
                                "    border-bottom: 3px solid rgba(0,0,0,0.12);\n"
                                "}\n")
                     .arg(word, QLatin1String(kDisabledBackground), QLatin1String(kDisabledText));
    }
    return sheet;
}
