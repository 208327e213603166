/*
 * Runs ProgramSensorConfig for the GUI under the wait cursor and turns a thrown std::exception
 * into its text. The outcome is shown in a warning or information box and traced only after the
 * cursor has been restored.
 */
#include "project/ParamMgtProgramSensor.h"

#include "core/MessageBoxSeam.h"
#include "core/PelTraceMgrDispatcher.h"
#include "instrument/ParamMgtProgramming.h"

#include <QApplication>
#include <QScopeGuard>

#include <exception>

namespace ParamMgt {

bool ProgramSensor()
{
    bool failed = false;
    QString text;
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Restored before any box, and also when something else than a
        // std::exception leaves the exchange.
        const auto restoreCursor = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        try {
            ProgramSensorConfig();
        } catch (const std::exception& e) {
            failed = true;
            text = QString::fromUtf8(e.what());
        }
    }
    // On failure the exception's text is shown to the operator and also written to the trace.
    if (failed) {
        MessageBoxSeam::Warning(nullptr, QStringLiteral("Programmation error"),
                                QStringLiteral("Error during programmation : \n%1 \n \ndevice is in invalid state").arg(text));
        PelTraceMgrDispatcher::Instance()->Trace(PelTraceMgrLevel::Error, QStringLiteral("ParamMgt"),
                                                 QStringLiteral("Error during programmation : %1").arg(text));
        return false;
    }
    MessageBoxSeam::Information(nullptr, QStringLiteral("Programmation Done"),
                                QStringLiteral("ZEM6 programmed and previous settings archived"));
    PelTraceMgrDispatcher::Instance()->Trace(PelTraceMgrLevel::Information, QStringLiteral("ParamMgt"),
                                             QStringLiteral("Programmation Done"));
    return true;
}

} // namespace ParamMgt
