#include "project/Project.h"

Project* g_Project = nullptr;

Project::Project(QObject* parent) : QObject(parent), meta(QStringLiteral(";"))
{
    meta.nanColumns = MetaNanColumns();
}

Project::~Project() = default;

QStringList Project::MetaNanColumns()
{
    return {QStringLiteral("aa"),           QStringLiteral("exp"),         QStringLiteral("bottomdepth"),
            QStringLiteral("firstimage"),   QStringLiteral("volimage"),    QStringLiteral("winddir"),
            QStringLiteral("windspeed"),    QStringLiteral("seastate"),    QStringLiteral("nebuloussness"),
            QStringLiteral("endimg"),       QStringLiteral("integrationtime"), QStringLiteral("pixelsize")};
}
