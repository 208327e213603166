// The operator's main road through the program, as the README walks it:
// the simulator executable started with its link and its default card, the
// program's serial line opened on the link and its file channel on
// 127.0.0.1. A depth profile and a time series are listed and downloaded
// from the card by the worker's rows (real serial and UDP code), a sample is
// cut from each with the sample editor's logic and saved to the sample
// table, the worker's processing and export rows run for it, and the
// products are checked against what the card holds.
// The simulator's state has a member named "slots": its headers come before Qt's.
#include "SimSequenceCard.h"
#include "SimUdpCard.h"

#include "core/PelTraceMgrDispatcher.h"
#include "instrument/InterfaceCamera.h"
#include "instrument/ParamMgt.h"
#include "instrument/comm.h"
#include "instrument/modes.h"
#include "instrument/params.h"
#include "mainwindow/ProcessingTaskWiring.h"
#include "project/CThWorker.h"
#include "project/ProjectCreation.h"
#include "project/ProjectFolderInfo.h"
#include "project/Project.h"
#include "project/SampleHandler.h"
#include "project/SdSequenceList.h"
#include "project/SequenceRetrieval.h"
#include "project/modelPrjSample.h"
#include "project/modelPrjSeq.h"
#include "sampletools/SampleOpening.h"
#include "sampletools/SampleRangeDetection.h"
#include "sampletools/SampleSaveCheck.h"
#include "sampletools/SampleSequenceCache.h"
#include "sampletools/SampleStore.h"

#include "QtTestStd.h"
#include "SimulatorProcess.h"
#include "TestFiles.h"
#include "TestSandbox.h"
#include "TestUdp.h"
#include "WorkerIdle.h"

#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <cmath>
#include <map>
#include <memory>
#include <mutex>

namespace Profile = SimSequenceCard::Profile;
namespace TimeSeries = SimSequenceCard::TimeSeries;

namespace {
std::mutex g_traceMutex;
QStringList g_problems; // Error and Warning traces, with their module
QList<int> g_imageFilesProcessed; // what each images processing says it processed

QMap<QString, QByteArray> zipEntries(const QString& path)
{
    QMap<QString, QByteArray> entries;
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdUnzip))
        return entries;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFile file(&zip);
        file.open(QIODevice::ReadOnly);
        entries.insert(zip.getCurrentFileName(), file.readAll());
    }
    return entries;
}

QStringList zipNames(const QString& path)
{
    QuaZip zip(path);
    return zip.open(QuaZip::mdUnzip) ? zip.getFileNameList() : QStringList();
}

// What the profile's data file says of its lit images, read from the card's
// own bytes: pressure and the objects of each size class (area in pixels).
struct LitImage {
    int image = 0;
    double pressure = 0;
    std::map<int, int> counts;
};

QList<LitImage> profileLitImagesOnCard(const SimUdpCard& card)
{
    const std::string name = Profile::Name;
    const QByteArray text = QByteArray::fromStdString(card.Contents(SimSequenceCard::PathOf(name, name + "_data.txt")));
    QList<LitImage> images;
    int image = 0;
    for (const QByteArray& line : text.split('\n')) {
        if (line.isEmpty() || line.startsWith("HW_CONF") || line.startsWith("ACQ_CONF"))
            continue;
        const QList<QByteArray> f = line.split(',');
        const int flagAt = line.indexOf(',', line.indexOf(',', line.indexOf(',') + 1) + 1) + 1;
        if (line.at(flagAt) == '1') {
            LitImage lit;
            lit.image = image;
            lit.pressure = f[1].toDouble();
            for (const QByteArray& item : line.mid(flagAt + 2).split(';')) {
                const QList<QByteArray> c = item.split(',');
                if (c.size() == 4)
                    lit.counts[c[0].toInt()] += c[1].toInt();
            }
            images << lit;
        }
        ++image;
    }
    return images;
}
}

class TestMainRoad : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void profileFromCardToExports();
    void timeSeriesFromCardToExports();
    void linkReplacesOnlyAnEarlierRunsLink_data();
    void linkReplacesOnlyAnEarlierRunsLink();

private:
    // Queues one worker row for the open project and waits for its end.
    void run(const QString& type, const QString& id);
    // A new project of the simulated camera, made as the creation dialog
    // makes it, and opened; false with the reason when it was not made.
    bool openNewProject(const QTemporaryDir& parent, const QString& cruise, QString& folder, QString& error);
    // A new project opened, then the card's list and the sequence downloaded
    // through the download row; the caller checks QTest::currentTestFailed().
    void downloadIntoNewProject(const QTemporaryDir& parent, const QString& cruise, const QString& sequence,
                                QString& folder, SdSequenceInfo& listed);
    // The sample editor's fields for a sample cut from a sequence of the
    // open project, as an operator fills them in.
    static SampleSaveCheck::Input sampleInput(const SampleOpening::NewSample& opened, const QString& sampleId,
                                              const QString& sequence, const QString& station,
                                              const QString& sampleType, const QString& integrationTime,
                                              const QByteArray& firstKey, const SampleRangeDetection::Result& range);
    // Saves the sample as the editor does once its check passes, then runs
    // the worker's rows as the samples page queues them.
    void saveAndProcess(const SampleSaveCheck::Input& input, const std::vector<SequenceHandler::stDataRaw>& records, const QString& sampleId);

    SimulatorProcess simulator;
    QString linkPath;
    SimUdpCard card; // what the simulator's default card holds, made by the same code
};

void TestMainRoad::initTestCase()
{
    connect(PelTraceMgrDispatcher::Instance(), &PelTraceMgrDispatcher::NewMessage, this, [](PelTraceMgrMsgPtr m) {
        if (m->level > PelTraceMgrLevel::Warning)
            return;
        std::lock_guard<std::mutex> lock(g_traceMutex);
        g_problems << m->module + QStringLiteral(": ") + m->text;
    }, Qt::DirectConnection);

    connect(PelTraceMgrDispatcher::Instance(), &PelTraceMgrDispatcher::NewMessage, this, [](PelTraceMgrMsgPtr m) {
        static const QRegularExpression processed(QStringLiteral("^Processed (\\d+) input files"));
        const QRegularExpressionMatch match = processed.match(m->text);
        if (!match.hasMatch())
            return;
        std::lock_guard<std::mutex> lock(g_traceMutex);
        g_imageFilesProcessed << match.captured(1).toInt();
    }, Qt::DirectConnection);

    // The README's road: the simulator with its link, the settings naming the link.
    QVERIFY(simulator.dir.isValid());
    linkPath = simulator.dir.filePath("zem6");
    QVERIFY2(simulator.Start({ "--link", linkPath }), simulator.Errors().constData());
    QCOMPARE(QFileInfo(linkPath).symLinkTarget(), simulator.device);
    QSettings().setValue("serialport", linkPath);
    QSettings().setValue("localip", "127.0.0.1");
    QSettings().setValue("udpport", TestUdp::FreePort());
    QVERIFY(init_comm(QSettings().value("serialport").toString().toStdString(), 38400));
    SimSequenceCard::FillCruise(card, "ZEM6LP0042");

    // As the main window's set-up does.
    g_Project = new Project(nullptr);
    g_Worker = new CThWorker();
    SequenceRetrieval::RegisterTasks();
    ProcessingTasks::Register(ProcessingTaskWiring::Work());

    // Connecting identifies it: a camera with a pressure sensor, so that
    // CTD programming is offered.
    QVERIFY(InterfaceCamera::ConnectSensor());
    QCOMPARE(InterfaceCamera::SensorSN, std::string("ZEM6LP0042"));
    QCOMPARE(sensor_model, std::string("LP"));
    QCOMPARE(GetParamAsText(&ParamMgt::SensorHwConf, "Pressure_sensor_ref"), std::string(SimSequenceCard::PressureSensor));
}

void TestMainRoad::cleanupTestCase()
{
    close_comm();
    // Its link goes with it.
    QVERIFY(simulator.Stop());
    QVERIFY(!QFileInfo(linkPath).isSymLink());
}

bool TestMainRoad::openNewProject(const QTemporaryDir& parent, const QString& cruise, QString& folder, QString& error)
{
    folder = ProjectFolderInfo::BuildName("ZEM6LP0042", "2024", cruise);
    const QString before = QDir::currentPath();
    if (!QDir::setCurrent(ZEM_DATA_DIR)) { // where the settings template is found
        error = "no data folder";
        return false;
    }
    const bool created = ProjectCreation::CreateTree(parent.path(), folder, &error);
    QDir::setCurrent(before);
    if (!created)
        return false;
    g_Project->Load(parent.path() + "/" + folder, true);
    if (g_Project->folderName != folder) {
        error = "not opened: " + g_Project->folderName;
        return false;
    }
    return true;
}

void TestMainRoad::downloadIntoNewProject(const QTemporaryDir& parent, const QString& cruise, const QString& sequence,
                                          QString& folder, SdSequenceInfo& listed)
{
    QString error;
    QVERIFY2(openNewProject(parent, cruise, folder, error), qPrintable(error));
    // The card's list, then the sequence through the download row.
    run("treeupdatesdlist", QString());
    if (QTest::currentTestFailed())
        return;
    QVERIFY(SdSequenceList::Find(sequence, listed));
    SequenceRetrieval::RequestUnitSetup();
    run("retrievefromsensor", sequence);
}

void TestMainRoad::run(const QString& type, const QString& id)
{
    g_Worker->QueueTask(g_Project->path, id, type);
    QVERIFY2(WaitForWorkerIdle(), qPrintable(type));
    QVERIFY2(!g_Worker->StatusText().startsWith("Error"), qPrintable(g_Worker->StatusText()));
}

SampleSaveCheck::Input TestMainRoad::sampleInput(const SampleOpening::NewSample& opened, const QString& sampleId,
                                                 const QString& sequence, const QString& station,
                                                 const QString& sampleType, const QString& integrationTime,
                                                 const QByteArray& firstKey, const SampleRangeDetection::Result& range)
{
    SampleSaveCheck::Input input;
    for (const auto& f : opened.instrument)
        input.fields[f.first] = f.second;
    input.fields["profileid"] = sampleId;
    input.fields["cruise"] = opened.cruise;
    input.fields["ship"] = "Tethys";
    input.fields["filename"] = sequence;
    input.fields["stationid"] = station;
    input.fields["latitude"] = "43.5";
    input.fields["longitude"] = "7.25";
    input.fields["sampletype"] = sampleType;
    input.fields["constantdepth"] = "nan";
    input.fields["integrationtime"] = integrationTime;
    input.fields["sampledatetime"] = QString::fromLatin1(firstKey.left(15));
    input.fields["comment"] = "";
    input.fields["argoid"] = "";
    input.fields["ctdrosettefilename"] = "";
    input.fields["firstimage"] = input.firstText = QString::number(range.first);
    input.fields["endimg"] = input.lastText = QString::number(range.last);
    input.cruiseAcronym = g_Project->GetCruiseAcronym();
    return input;
}

void TestMainRoad::saveAndProcess(const SampleSaveCheck::Input& input, const std::vector<SequenceHandler::stDataRaw>& records,
                                  const QString& sampleId)
{
    const QStringList refusals = SampleSaveCheck::Errors(input, g_Project->meta, records);
    QVERIFY2(refusals.isEmpty(), qPrintable(refusals.join('\n')));
    int row = -1;
    QString error;
    QVERIFY2(SampleStore::Save(*g_Project, row, input.fields, &error), qPrintable(error));
    emit g_Project->ProjectUpdated();

    g_imageFilesProcessed.clear();
    for (const char* type : { "Data", "Images", "ExportPlots" })
        run(type, sampleId);
    run("ExportODV", QString());
}

void TestMainRoad::profileFromCardToExports()
{
    const QString sequence = QString::fromLatin1(Profile::Name);

    QTemporaryDir parent;
    QString folder;
    SdSequenceInfo listed;
    downloadIntoNewProject(parent, "road", sequence, folder, listed);
    if (QTest::currentTestFailed())
        return;
    const QString p = g_Project->path;
    QCOMPARE(listed.imageFiles.size(), int(Profile::VignetteImages().size()) + 1);
    const std::string dataOnCard = Profile::Name + std::string("_data.txt");
    QCOMPARE(TestFiles::Read(p + "/raw/" + sequence + "/" + sequence + "_data.txt"),
             QByteArray::fromStdString(card.Contents(SimSequenceCard::PathOf(Profile::Name, dataOnCard))));
    const QString frameEntry = QString::fromStdString("images/" + Profile::Key(Profile::FrameImage) + "_1.png");
    QVERIFY(zipNames(p + "/raw/" + sequence + "/images.zip").contains(frameEntry));
    QCOMPARE(SdSequenceList::ProjectStatus(p, sequence, listed), QByteArray("OK"));

    modelPrjSeq sequences;
    sequences.Load(p);
    QCOMPARE(sequences.rowCount(), 1);
    QCOMPARE(sequences.Row(0)->sequence, sequence);
    QCOMPARE(sequences.Row(0)->dataFlag + sequences.Row(0)->zipFlag, QString("YY"));

    // The sample editor: a new depth sample, its range proposed from the profile.
    SampleSequenceCache::Drop();
    const SequenceHandler& seq = SampleSequenceCache::Load(sequence);
    QCOMPARE(int(seq.records.size()), Profile::Images);
    QVERIFY(!SampleOpening::SaveImagesForbidden(seq.GetAcqConf()));
    QVERIFY(!SampleOpening::AllPressureMissing(seq));
    const SampleOpening::NewSample opened = SampleOpening::ForNewSample(seq.GetHwConf(), g_Project->GetCruiseAcronym(), g_Project->meta);
    // "DETECT RANGE" finds data under 80 dbar.
    const SampleRangeDetection::Result range = SampleRangeDetection::Detect(seq.records, SampleRangeDetection::SampleType::Pressure);
    QCOMPARE(int(range.outcome), int(SampleRangeDetection::Outcome::Found));
    QCOMPARE(range.last, Profile::Images - 1); // a descent keeps its deep end
    // The daylit black images near the surface are cut off.
    QVERIFY2(Profile::Pressure(range.first) > 20 && Profile::Pressure(range.first) < 80, qPrintable(QString::number(range.first)));

    const QString sampleId = opened.sampleName + "p01";
    SampleSaveCheck::Input input = sampleInput(opened, sampleId, sequence, "st01", "P", "nan",
                                               seq.records[size_t(range.first)].key, range);
    QVERIFY(input.fields["volimage"].toDouble() > 0); // abundances per volume, not per image
    saveAndProcess(input, seq.records, sampleId);
    if (QTest::currentTestFailed())
        return;
    {
        std::lock_guard<std::mutex> lock(g_traceMutex);
        QVERIFY2(g_problems.isEmpty(), qPrintable(g_problems.join('\n')));
        // The vignette files of the deep part and the frame.
        QCOMPARE(g_imageFilesProcessed, QList<int>{ int(std::count_if(Profile::VignetteImages().begin(), Profile::VignetteImages().end(),
                                                                 [&](int image) { return image >= range.first; })) + 1 });
    }

    // The particle archive reads back: the sample's images, its calibration.
    const SampleHandler sample(sampleId, g_Project);
    const QMap<QString, QString> meta = sample.getMetaDataIni();
    QCOMPARE(meta.value("profileid"), sampleId);
    QCOMPARE(meta.value("aa").toDouble() * 1e-6, input.fields["aa"].toDouble());
    QCOMPARE(meta.value("image_volume"), input.fields["volimage"]);
    const QList<QByteArray> particleLines = sample.getParticuleCSVContent().split('\n');
    QByteArrayList keys;
    for (const QByteArray& line : particleLines) {
        SequenceHandler::stDataRaw r;
        if (r.InitFromString(line.trimmed()) && r.kind != 'H' && r.kind != 'A')
            keys << r.key;
    }
    QCOMPARE(keys.size(), range.last - range.first + 1);
    QCOMPARE(keys.first(), seq.records[size_t(range.first)].key);

    // The vignette archive: one PNG per object of the sample's image files,
    // one table line per PNG, at the depth of its image.
    QSet<QString> expectedPngs;
    QMap<QString, double> depthOf;
    for (int image : Profile::VignetteImages()) {
        if (image < range.first)
            continue;
        for (int n = 1; n <= Profile::VignettesPerFile; ++n)
            expectedPngs << QString::fromStdString("images/" + Profile::Key(image) + "_1_" + std::to_string(n) + ".png");
        depthOf.insert(QString::fromStdString(Profile::Key(image)), Profile::Pressure(image));
    }
    for (int n = 1; n <= Profile::FrameObjects; ++n)
        expectedPngs << QString::fromStdString("images/" + Profile::Key(Profile::FrameImage) + "_1_" + std::to_string(n) + ".png");
    depthOf.insert(QString::fromStdString(Profile::Key(Profile::FrameImage)), Profile::Pressure(Profile::FrameImage));
    const QMap<QString, QByteArray> vignettes = zipEntries(sample.getImagesZipPath());
    QSet<QString> pngs;
    for (auto it = vignettes.cbegin(); it != vignettes.cend(); ++it) {
        if (it.key().endsWith(".png")) {
            pngs << it.key();
            QVERIFY2(!QImage::fromData(it.value(), "PNG").isNull(), qPrintable(it.key()));
        }
    }
    QCOMPARE(pngs, expectedPngs);
    QVERIFY(vignettes.contains("compute_vignette.txt"));
    const QList<QByteArray> tableLines = vignettes.value("vindrel_" + sampleId + ".tsv").split('\n');
    QCOMPARE(tableLines.size(), 2 + pngs.size() + 1); // names, types, objects, nothing after the last line end
    QSet<QString> listedPngs;
    for (int i = 2; i < tableLines.size() - 1; ++i) {
        const QList<QByteArray> cells = tableLines[i].trimmed().split('\t');
        QCOMPARE(cells.size(), 123);
        listedPngs << QString::fromLatin1(cells[0]);
        const QString key = QString::fromLatin1(cells[0]).section('/', 1).section('_', 0, 0);
        QVERIFY2(std::abs(cells[7].toDouble() - depthOf.value(key, -1)) < 1e-6, cells[0] + " " + cells[7]);
    }
    QCOMPARE(listedPngs, pngs);

    // The ODV file: the sample's depth bins, their volumes and abundances
    // as the profile on the card gives them.
    struct Bin {
        int images = 0;
        double count = 0;
        double biovolume = 0; // mm3
    };
    const double aa = input.fields["aa"].toDouble();
    const double exponent = input.fields["exp"].toDouble();
    const double imageVolume = input.fields["volimage"].toDouble();
    std::map<double, Bin> bins;
    for (const LitImage& lit : profileLitImagesOnCard(card)) {
        if (lit.image < range.first || lit.image > range.last)
            continue;
        Bin& bin = bins[2.5 + 5 * std::trunc(lit.pressure / 5)];
        ++bin.images;
        for (const auto& [area, count] : lit.counts) {
            const double esd = 2 * std::sqrt(aa * std::pow(area, exponent) / M_PI);
            bin.count += count;
            bin.biovolume += count * M_PI / 6 * esd * esd * esd;
        }
    }
    const QByteArray odv = TestFiles::Read(p + "/results/" + folder + "_odv.txt");
    QList<QList<QByteArray>> rows;
    for (const QByteArray& line : odv.split('\n')) {
        const QList<QByteArray> cells = line.trimmed().split(';');
        if (cells.size() == 103 && !line.startsWith("Cruise:"))
            rows << cells;
    }
    QCOMPARE(rows.size(), int(bins.size()));
    QCOMPARE(rows[0][2], sampleId.toLatin1());
    QCOMPARE(rows[0][4], sequence.toLatin1());
    QCOMPARE(rows[0][5], QByteArray("ZEM6"));
    QCOMPARE(rows[0][6], QByteArray("ZEM6LP0042"));
    QCOMPARE(rows[0][9].toDouble(), 43.5);
    QCOMPARE(rows[0][10].toDouble(), 7.25);
    QVERIFY2(rows[0][8].startsWith("2024-03-15 06:0"), rows[0][8]);
    auto bin = bins.cbegin();
    for (const QList<QByteArray>& r : rows) {
        QCOMPARE(r[11].toDouble(), bin->first);
        QVERIFY(std::abs(r[12].toDouble() - bin->second.images * imageVolume) < 1e-9);
        double count = 0;
        double biovolume = 0;
        for (int c = 0; c < 45; ++c) {
            count += r[13 + c].toDouble() * r[12].toDouble();
            biovolume += r[58 + c].toDouble() * r[12].toDouble();
        }
        QVERIFY2(std::abs(count - bin->second.count) < 1e-6 * bin->second.count, r[11] + " " + QByteArray::number(count));
        QVERIFY2(std::abs(biovolume - bin->second.biovolume) < 1e-6 * bin->second.biovolume, r[11] + " " + QByteArray::number(biovolume));
        ++bin;
    }

    // The plots, and the pages showing the sample as processed.
    QCOMPARE(QImage(p + "/results/" + sampleId + "_part_tot.png").size(), QSize(650, 1000));
    QCOMPARE(QImage(p + "/results/" + sampleId + "_part_red.png").size(), QSize(650, 1000)); // a depth sample: portrait
    modelPrjSample samples;
    QCOMPARE(samples.rowCount(), 1);
    QCOMPARE(samples.index(0, modelPrjSample::ColSampleId).data().toString(), sampleId);
    QCOMPARE(samples.index(0, 8).data().toString(), QString("Depth"));
    QCOMPARE(samples.index(0, modelPrjSample::ColDataProcessed).data().toString(), QString("Yes"));
    QCOMPARE(samples.index(0, modelPrjSample::ColImagesProcessed).data().toString(), QString("Yes"));
    sequences.Load(p);
    QCOMPARE(sequences.Row(0)->sampleCount, 1);
}

void TestMainRoad::timeSeriesFromCardToExports()
{
    const QString sequence = QString::fromLatin1(TimeSeries::Name);
    QTemporaryDir parent;
    QString folder;
    SdSequenceInfo listed;
    downloadIntoNewProject(parent, "mooring", sequence, folder, listed);
    if (QTest::currentTestFailed())
        return;
    const QString p = g_Project->path;
    QCOMPARE(listed.imageFiles.size(), int(TimeSeries::VignetteImages().size()));
    QCOMPARE(SdSequenceList::ProjectStatus(p, sequence, listed), QByteArray("OK"));

    // "DETECT RANGE" for a time sample proposes the whole series.
    SampleSequenceCache::Drop();
    const SequenceHandler& seq = SampleSequenceCache::Load(sequence);
    QCOMPARE(int(seq.records.size()), TimeSeries::Images);
    const SampleRangeDetection::Result range = SampleRangeDetection::Detect(seq.records, SampleRangeDetection::SampleType::Time);
    QCOMPARE(int(range.outcome), int(SampleRangeDetection::Outcome::Found));
    QCOMPARE(range.last - range.first + 1, TimeSeries::Images);

    const SampleOpening::NewSample opened = SampleOpening::ForNewSample(seq.GetHwConf(), g_Project->GetCruiseAcronym(), g_Project->meta);
    const QString sampleId = opened.sampleName + "t01";
    SampleSaveCheck::Input input = sampleInput(opened, sampleId, sequence, "m01", "T", "30",
                                               seq.records[size_t(range.first)].key, range);
    input.timeChosen = true;
    saveAndProcess(input, seq.records, sampleId);
    if (QTest::currentTestFailed())
        return;
    {
        std::lock_guard<std::mutex> lock(g_traceMutex);
        QVERIFY2(g_problems.isEmpty(), qPrintable(g_problems.join('\n')));
        QCOMPARE(g_imageFilesProcessed, QList<int>{ int(TimeSeries::VignetteImages().size()) });
    }

    // Every vignette of the series holds its particle.
    const SampleHandler sample(sampleId, g_Project);
    QSet<QString> expectedPngs;
    for (int image : TimeSeries::VignetteImages())
        for (int n = 1; n <= TimeSeries::VignettesPerFile; ++n)
            expectedPngs << QString::fromStdString("images/" + TimeSeries::Key(image) + "_1_" + std::to_string(n) + ".png");
    QSet<QString> pngs;
    const QMap<QString, QByteArray> vignettes = zipEntries(sample.getImagesZipPath());
    for (auto it = vignettes.cbegin(); it != vignettes.cend(); ++it) {
        if (!it.key().endsWith(".png"))
            continue;
        pngs << it.key();
        const QImage png = QImage::fromData(it.value(), "PNG");
        QVERIFY2(!png.isNull() && png.width() > 10, qPrintable(it.key()));
    }
    QCOMPARE(pngs, expectedPngs);

    // The ODV file: one line per clock hour at the mooring's depth, each
    // over the volume of that hour's lit images.
    const QByteArray odv = TestFiles::Read(p + "/results/" + folder + "_odv.txt");
    QList<QList<QByteArray>> rows;
    for (const QByteArray& line : odv.split('\n')) {
        const QList<QByteArray> cells = line.trimmed().split(';');
        if (cells.size() == 103 && !line.startsWith("Cruise:"))
            rows << cells;
    }
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0][2], sampleId.toLatin1());
    QCOMPARE(rows[0][8], QByteArray("2024-03-16 10:30:00"));
    QCOMPARE(rows[1][8], QByteArray("2024-03-16 11:30:00"));
    const double imageVolume = input.fields["volimage"].toDouble();
    for (const QList<QByteArray>& r : rows) {
        QVERIFY2(std::abs(r[11].toDouble() - 30) < 0.5, r[11]);
        QVERIFY2(std::abs(r[12].toDouble() - 60 * imageVolume) < 1e-9, r[12]);
    }
    QVERIFY(!QImage(p + "/results/" + sampleId + "_part_tot.png").isNull());
}

// What --link finds at its path: a link to a pseudo-terminal is what an
// earlier run leaves when it is killed, and is replaced; anything else is
// the operator's and is refused, left as it was.
void TestMainRoad::linkReplacesOnlyAnEarlierRunsLink_data()
{
    QTest::addColumn<QString>("linkTo"); // empty: a regular file
    QTest::addColumn<bool>("replaced");
    QTest::newRow("an earlier run's link") << "/dev/pts/9999" << true;
    QTest::newRow("a regular file") << QString() << false;
    QTest::newRow("a link to something else") << "settings.conf" << false;
}

void TestMainRoad::linkReplacesOnlyAnEarlierRunsLink()
{
    QFETCH(QString, linkTo);
    QFETCH(bool, replaced);
    SimulatorProcess other;
    const QString path = other.dir.filePath("zem6");
    if (linkTo.isEmpty())
        TestFiles::Write(path, "serialport=/dev/ttyUSB0\n");
    else
        QVERIFY(QFile::link(linkTo, path));

    QCOMPARE(other.Start({ "--thin-card", "--link", path }), replaced);
    if (replaced) {
        QCOMPARE(QFileInfo(path).symLinkTarget(), other.device);
        QVERIFY(other.Stop());
        QVERIFY(!QFileInfo(path).isSymLink());
        return;
    }
    QCOMPARE(other.process.exitCode(), 1);
    QVERIFY2(other.Errors().contains("not replaced"), other.Errors().constData());
    if (linkTo.isEmpty())
        QCOMPARE(TestFiles::Read(path), QByteArray("serialport=/dev/ttyUSB0\n"));
    else
        QCOMPARE(QFile::symLinkTarget(path), other.dir.filePath(linkTo));
}

ZEM_TEST_MAIN(TestMainRoad)
#include "test_mainroad.moc"
