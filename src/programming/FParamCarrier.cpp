#include "programming/FParamCarrier.h"

#include "ui_FParamCarrier.h"

#include <QLayout>

#include <algorithm>

FParamCarrier::FParamCarrier(const ModeFormDef& def, const char* className, const QString& title,
                             const QString& carrier, const QString& vehicle)
    : FParamForm(def)
    , ui(new Ui::FParamCarrier)
{
    ui->setupUi(this);
    setObjectName(QLatin1String(className));
    setWindowTitle(title);
    ui->label_8->setText(
        QStringLiteral("<html><head/><body><p>This programming is intended for %1 only. 8 default sets of "
                       "parameters are automatically preset in the ZEM6. <br/>You can only change two settings for "
                       "each of the two custom files. <br/>You can also adjust the vertical pressure offset between "
                       "the position of the pressure sensor %2 and the imaged zone of the ZEM6. </p><p>Use the "
                       "Preview buttons to check the parameters that will be programmed in the ZEM6 sensor.</p>"
                       "</body></html>")
            .arg(carrier, vehicle));
    // The introduction wraps: at the form's width its lines need more height
    // than the form's own, which the layout would take from the label's last
    // line.
    if (layout()->hasHeightForWidth())
        resize(width(), std::max(height(), layout()->totalHeightForWidth(width())));
    ConnectButtons();
}

FParamCarrier::~FParamCarrier()
{
    delete ui;
}
