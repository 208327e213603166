#include "project/ParamMgtProgramSensor.h"

#include "core/PelTraceMgrDispatcher.h"
#include "instrument/ParamMgtProgramming.h"

#include <QApplication>
#include <QMessageBox>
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
    if (failed) {
        QMessageBox::warning(nullptr, QStringLiteral("Programmation error"),
                             QStringLiteral("Error during programmation : \n%1 \n \ndevice is in invalid state").arg(text),
                             QMessageBox::Ok);
        PelTraceMgrDispatcher::Instance()->Trace(PelTraceMgrLevel::Error, QStringLiteral("ParamMgt"),
                                                 QStringLiteral("Error during programmation : %1").arg(text));
        return false;
    }
    QMessageBox::information(nullptr, QStringLiteral("Programmation Done"),
                             QStringLiteral("ZEM6 programmed and previous settings archived"), QMessageBox::Ok);
    PelTraceMgrDispatcher::Instance()->Trace(PelTraceMgrLevel::Information, QStringLiteral("ParamMgt"),
                                             QStringLiteral("Programmation Done"));
    return true;
}

} // namespace ParamMgt
