#pragma once

#include <QByteArray>
#include <QDir>
#include <QMap>
#include <QString>

class Project;

// Read access to the two archives of one processed sample in the project's
// export folder. Every read opens the archive afresh; failures throw
// std::runtime_error with the operator's text.
class SampleHandler {
public:
    // The project must outlive the handler.
    SampleHandler(const QString& sampleId, Project* project);

    QDir getExportDir() const;
    QString getParticuleZipPath() const;
    QString getImagesZipPath() const;

    // Every name=value line of "metadata.ini", all sections together, under
    // the lower-cased name; a name met twice keeps the later value.
    QMap<QString, QString> getMetaDataIni() const;
    // The particle table "particules.csv" as stored.
    QByteArray getParticuleCSVContent() const;

    QString sampleId;
    Project* project = nullptr;
};
