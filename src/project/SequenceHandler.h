#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <map>
#include <vector>

class Project;

// Reader of one raw sequence's data file, raw/<name>/<name>_data.txt: the
// configuration lines in force for the sequence, one record per image line,
// the index from image key to record and the object counts of two reference
// size classes per image. One handler per use and per thread.
class SequenceHandler {
public:
    // One size-class item of an image's data part.
    struct stDataClass {
        double value4 = 0;
        double value3 = 0;
        int count = 0;
    };

    // One parsed line, of a data file or of a sample's particle table.
    struct stDataRaw {
        QByteArray key;
        double pressure = 0;
        double value2 = 0;
        char flag = 0;
        char kind = 0;
        QByteArray data;
        int refCount1 = -1;
        int refCount2 = -1;

        // False for an empty line and for one whose third comma is missing or
        // stands before index 10 (reported on qDebug when not empty).
        bool InitFromString(const QByteArray& line);
        // The same for the line that lies from begin to end.
        bool InitFromString(const char* begin, const char* end);
        // The size-class list of the data part, by size class; items of
        // another number of fields than four are ignored.
        QMap<int, stDataClass> GetClasses() const;
    };

    using ConfMap = std::map<QByteArray, QByteArray>;

    // A null project stands for g_Project as it is now.
    SequenceHandler(const QString& sequenceName, Project* project);

    QString GetRawDir() const;
    QString GetDataFilePath() const;
    bool DataFileExists() const;
    // False when the file cannot be opened; what was read before is then kept.
    bool ReadDataFile();

    ConfMap GetHwConf() const;
    ConfMap GetAcqConf() const;
    static ConfMap ParseHwConf(const QByteArray& line);
    static ConfMap ParseAcqConf(const QByteArray& line);

    QString sequenceName;
    Project* project = nullptr;
    QByteArray hwConfLine;
    QByteArray acqConfLine;
    std::vector<stDataRaw> records;
    std::map<QByteArray, int> keyIndex;
    int refClass1 = -999;
    int refClass2 = -999;
    int missingPressureCount = 0;
};
