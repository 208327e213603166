#pragma once

#include <QFile>
#include <QString>

class Project;
class SampleHandler;

// The ODV spreadsheet file of binned particle profiles: a comment header,
// the column line, then one line per bin of each sample. Latin-1, line
// breaks written as the format gives them. Every failure throws
// std::runtime_error: the file cannot be created, a sample cannot be read,
// or the file system refused a write.

// Points the caller's file at the path; nothing is opened.
void OdvOpenFile(QFile& file, const QString& path);
// Creates (truncates) the file and writes the comment header and column line.
void OdvWriteHeader(QFile& file);
// Appends the sample's depth (5 m) or hour bins; nothing for a sample without data images.
void OdvWriteSample(QFile& file, const SampleHandler& sample);
// Appends every sample of the table whose particle archive exists, in table
// order; stops at the first failure.
void OdvWriteProject(QFile& file, Project& project);

// The two exports whole. One sample: results/<id>_odv.txt of the project;
// the id must be a plain name. The project: the file given. Each is written
// beside its name and takes it only when complete, so a failure leaves the
// former export as it was.
void OdvExportSampleFile(Project& project, const QString& sampleId);
void OdvExportProjectFile(Project& project, const QString& path);
