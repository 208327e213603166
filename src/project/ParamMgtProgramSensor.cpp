#include "project/ParamMgtProgramSensor.h"

#include "core/PelTraceMgrDispatcher.h"
#include "instrument/ParamMgtProgramming.h"

#include <QApplication>
#include <QMessageBox>

#include <exception>

namespace ParamMgt {

bool ProgramSensor()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        ProgramSensorConfig();
    } catch (const std::exception& e) {
        QApplication::restoreOverrideCursor();
        const QString text = QString::fromUtf8(e.what());
        QMessageBox::warning(nullptr, QStringLiteral("Programmation error"),
                             QStringLiteral("Error during programmation : \n%1 \n \ndevice is in invalid state").arg(text),
                             QMessageBox::Ok);
        PelTraceMgrDispatcher::Instance()->Trace(PelTraceMgrLevel::Error, QStringLiteral("ParamMgt"),
                                                 QStringLiteral("Error during programmation : %1").arg(text));
        return false;
    }
    QApplication::restoreOverrideCursor();
    QMessageBox::information(nullptr, QStringLiteral("Programmation Done"),
                             QStringLiteral("ZEM6 programmed and previous settings archived"), QMessageBox::Ok);
    PelTraceMgrDispatcher::Instance()->Trace(PelTraceMgrLevel::Information, QStringLiteral("ParamMgt"),
                                             QStringLiteral("Programmation Done"));
    return true;
}

} // namespace ParamMgt
