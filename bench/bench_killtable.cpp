// The kill and full-disk table: every operation that writes a project runs in
// a process of its own, which is killed (SIGKILL) just before its first,
// second, ... rename, unlink, rmdir, mkdir or link inside the project, or
// runs under a file-size limit at five amounts of room. The project is then
// opened again (which finishes or undoes what was left) and checked: every
// file holds its content from before or from a clean run, nothing else is
// left, and the operation runs again to the clean result.
//
// bench_killtable [operation...]   prints: operation, trials, intact, ...
//
// The steps are counted by this program's own definitions of the C library's
// calls, which the program's code and Qt's reach before the library's.
// The simulator's state has a member named "slots": its headers come before Qt's.
#include "SimulatedDownloads.h"

#include "core/VerifiedZip.h"
#include "core/ZipEntryWriter.h"
#include "instrument/ParamMgt.h"
#include "instrument/ParamMgtProgramming.h"
#include "instrument/modes.h"
#include "instrument/params.h"
#include "processing/OdvExport.h"
#include "processing/SampleDataProcessor.h"
#include "processing/SequenceDataProcessor.h"
#include "project/CThWorker.h"
#include "project/Project.h"
#include "project/SdSequenceList.h"
#include "project/SequenceRetrieval.h"
#include "sampletools/SampleStore.h"
#include "sampletools/SequenceMerge.h"

#include "FileSizeLimit.h"
#include "ProjectSnapshot.h"
#include "ProcessingFixture.h"
#include "TestFiles.h"
#include "TestProject.h"
#include "TestSandbox.h"
#include "WorkerIdle.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <atomic>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

// ---- The kill point: the program's file-system steps inside the project.
namespace {
// The project's folder as the child sees it, set only by the start callback after the project is
// loaded; while it is empty, inProject answers false and no step is counted, so loading's own
// repairs never count as steps.
std::string g_root;            // the project's folder, with a trailing '/'
// Read from the child's third argument; counting starts at 1, so k kills just before the k-th
// counted call, and 0 can never equal a count.
long g_killAt = 0;             // the step before which the process dies (0: never)
// The number of counted calls so far; the child prints it as "steps N", and the parent's clean run
// takes it as the number of kill trials. It is atomic so that calls from more than one thread each
// get their own number.
std::atomic<long> g_steps { 0 };

// Makes a relative path absolute against the current directory or, for a directory descriptor,
// against the folder that /proc/self/fd/<fd> links to, then tests it against g_root. Example:
// g_root "/w/trial/P/", dirfd on "/w/trial/P" and path "raw/x" give "/w/trial/P/raw/x", which is
// inside. The path is not normalised, so segments like ".." are compared as written.
bool inProject(int dirfd, const char* path)
{
    // The second path of a one-path call arrives here as nullptr.
    if (g_root.empty() || !path)
        return false;
    std::string full = path;
    if (path[0] != '/') {
        char base[4096];
        ssize_t n;
        if (dirfd == AT_FDCWD) {
            if (!getcwd(base, sizeof base))
                return false;
            n = ssize_t(std::strlen(base));
        } else {
            const std::string link = "/proc/self/fd/" + std::to_string(dirfd);
            // readlink adds no terminating null, so its returned length is used and one byte of
            // the buffer is held back.
            n = readlink(link.c_str(), base, sizeof base - 1);
            if (n < 0)
                return false;
        }
        full = std::string(base, std::size_t(n)) + "/" + path;
    }
    // The second test counts the project folder itself: "/w/trial/P" plus "/" equals g_root, so an
    // rmdir or mkdir of the folder is a step too.
    return full.compare(0, g_root.size(), g_root) == 0 || full + "/" == g_root;
}

// A call counts once if either of its paths is in the project, so a rename from outside into the
// project is one step. SIGKILL cannot be caught, so no destructor or flush runs and the parent
// sees a crash exit.
void step(int dirfd, const char* a, int dirfd2 = AT_FDCWD, const char* b = nullptr)
{
    if (!inProject(dirfd, a) && !inProject(dirfd2, b))
        return;
    if (++g_steps == g_killAt)
        ::kill(::getpid(), SIGKILL);
}

// RTLD_NEXT finds the next definition after this program's, the C library's; each wrapper keeps it
// in a function-local static, so the lookup runs once per call name.
template <typename F>
F real(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
}

extern "C" {
// Each wrapper counts its step first and only then forwards the same arguments, so a kill at step
// k leaves the k-th call itself undone.
int rename(const char* a, const char* b) noexcept
{
    step(AT_FDCWD, a, AT_FDCWD, b);
    static auto f = real<int (*)(const char*, const char*)>("rename");
    return f(a, b);
}
int renameat(int da, const char* a, int db, const char* b) noexcept
{
    step(da, a, db, b);
    static auto f = real<int (*)(int, const char*, int, const char*)>("renameat");
    return f(da, a, db, b);
}
int renameat2(int da, const char* a, int db, const char* b, unsigned flags) noexcept
{
    step(da, a, db, b);
    static auto f = real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    return f(da, a, db, b, flags);
}
int unlink(const char* a) noexcept
{
    step(AT_FDCWD, a);
    static auto f = real<int (*)(const char*)>("unlink");
    return f(a);
}
int unlinkat(int d, const char* a, int flags) noexcept
{
    step(d, a);
    static auto f = real<int (*)(int, const char*, int)>("unlinkat");
    return f(d, a, flags);
}
int rmdir(const char* a) noexcept
{
    step(AT_FDCWD, a);
    static auto f = real<int (*)(const char*)>("rmdir");
    return f(a);
}
int mkdir(const char* a, mode_t m) noexcept
{
    step(AT_FDCWD, a);
    static auto f = real<int (*)(const char*, mode_t)>("mkdir");
    return f(a, m);
}
int mkdirat(int d, const char* a, mode_t m) noexcept
{
    step(d, a);
    static auto f = real<int (*)(int, const char*, mode_t)>("mkdirat");
    return f(d, a, m);
}
int link(const char* a, const char* b) noexcept
{
    step(AT_FDCWD, a, AT_FDCWD, b);
    static auto f = real<int (*)(const char*, const char*)>("link");
    return f(a, b);
}
int linkat(int da, const char* a, int db, const char* b, int flags) noexcept
{
    step(da, a, db, b);
    static auto f = real<int (*)(int, const char*, int, const char*, int)>("linkat");
    return f(da, a, db, b, flags);
}
}

// ---- The operations.
namespace {
// The rows printed when no names are given. A name picks its branch in folderOf, prepare and run;
// a name that matches no branch reaches run's last case, the cruise information save.
const QStringList kOperations { "download",      "download over a copy", "Process Data", "Process Images",
                                "vignette packing", "merge",             "sample save",  "sample delete",
                                "ODV export",    "configuration archive", "cruise information" };
const QString kSequence = QStringLiteral("SEQ_VIGS");
// Process Images: a sample over records 1 to 8 of a ten-record sequence
// whose images.zip holds a frame with objects for each record.
const QString kImagesFolder = QStringLiteral("zem6_sn000042lp_2021_vig");
// The sequence and the sample's profile id that prepare writes into the sample row and the data
// file, and that run processes.
const QString kImagesSequence = QStringLiteral("20210612-101500");
const QString kImagesSample = QStringLiteral("prof01");

// Both download operations share one project folder; every name not listed here uses the
// processing fixture's folder.
QString folderOf(const QString& operation)
{
    if (operation.startsWith(QLatin1String("download")))
        return QStringLiteral("zem6_sim001_2024_cruise");
    if (operation == QLatin1String("merge") || operation == QLatin1String("vignette packing")
        || operation == QLatin1String("configuration archive"))
        return QStringLiteral("zem6_snabc123_2024_test");
    if (operation == QLatin1String("Process Images"))
        return kImagesFolder;
    return ProcessingFixture::Folder();
}

// qFatal ends the whole bench when a fixture cannot be written.
void writeZip(const QString& path, const QString& prefix, int count)
{
    if (!ProjectSnapshot::WriteNoiseZip(path, prefix, count))
        qFatal("cannot write %s", qPrintable(path));
}

void setValues(param_list_t* set, const QMap<QString, QString>& values)
{
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        SetParamFromText(set, it.key().toStdString(), it.value().toStdString());
}

// Starts from the acquisition or hardware defaults, overrides only the given values and writes the
// set to path.
void writeSet(const QString& path, bool acquisition, const QMap<QString, QString>& values)
{
    param_list_t set;
    acquisition ? init_acqconf_params(&set) : init_hwconf_params(&set);
    setValues(&set, values);
    write_params_to_file(QFile::encodeName(path).toStdString(), &set);
}

// The download's instrument, in the process that downloads.
struct Instrument {
    // Opened in the constructor; only the downloading child builds one, and qFatal ends that child
    // if the simulator does not open.
    SimulatedLink link;
    Instrument()
    {
        if (!OpenForDownloads(link))
            qFatal("the simulator did not open");
    }
};

// Runs the operation on the project p; false with the failure it reported.
bool run(const QString& operation, const QString& p, QString* why, const std::function<void()>& start)
{
    // The instrument lives until run returns, so it stays open through the wait for the worker.
    std::unique_ptr<Instrument> instrument;
    if (operation.startsWith(QLatin1String("download")))
        instrument = std::make_unique<Instrument>();
    Project project;
    g_Project = &project;
    project.Load(p, true);
    // Called after Load, so the root, the kill step and the size limit apply to the operation
    // only, not to the load.
    start();
    if (instrument) {
        // The download runs on the worker; success is read from its status text, which is also the
        // reason reported either way.
        g_Worker->QueueTask(p, kSequence, QStringLiteral("retrievefromsensor"));
        if (!WaitForWorkerIdle(120000))
            qFatal("the download did not end");
        const QString status = g_Worker->StatusText();
        *why = status;
        return status.endsWith(QLatin1String(" done!!"));
    }
    if (operation == QLatin1String("Process Data")) {
        *why = QStringLiteral("the sample was not processed");
        return SampleDataProcessor(p, QStringLiteral("depth1")).ProcessData();
    }
    if (operation == QLatin1String("Process Images")) {
        *why = QStringLiteral("the images were not processed");
        return SampleDataProcessor(p, kImagesSample).ProcessImages();
    }
    if (operation == QLatin1String("vignette packing")) {
        *why = SequenceDataProcessor(p, QStringLiteral("S")).ZipVignettes();
        return why->isEmpty();
    }
    if (operation == QLatin1String("merge"))
        return SequenceMerge::Write(p, QStringLiteral("M"), { QStringLiteral("seqA"), QStringLiteral("seqB") }, why);
    if (operation == QLatin1String("sample save")) {
        int row = 0;
        // Row 0 gets a comment of 412 characters: "first cast, " and 400 x's.
        return SampleStore::Save(project, row, { { "comment", QStringLiteral("first cast, %1").arg(QString(400, 'x')) } },
                                 why);
    }
    if (operation == QLatin1String("sample delete")) {
        // Finds the row whose profileid is depth1; with no such column or row the sample is taken
        // as gone, which is what a rerun sees after a trial whose delete completed.
        const bool column = project.meta.columnIndex.contains(QStringLiteral("profileid"));
        for (int row = 0; column && row < int(project.meta.rows.size()); ++row)
            if (project.meta.GetValue(uint32_t(row), QStringLiteral("profileid")) == QLatin1String("depth1"))
                return SampleStore::Delete(project, row, QStringLiteral("depth1"), why,
                                           QDateTime(QDate(2024, 5, 1), QTime(12, 0)));
        return true; // gone already
    }
    if (operation == QLatin1String("ODV export")) {
        try {
            // The export reports failure by throwing; the exception's text becomes the reason.
            OdvExportProjectFile(project, project.GetResultsDir().filePath(QStringLiteral("project_odv.txt")));
            return true;
        } catch (const std::exception& e) {
            *why = QString::fromLatin1(e.what());
            return false;
        }
    }
    if (operation == QLatin1String("configuration archive")) {
        // Fills the sensor's global state: the hardware set, two acquisition slots named ACQ_CTD
        // and CONFNAME, and an empty timetable, before archiving.
        init_hwconf_params(&ParamMgt::SensorHwConf);
        setValues(&ParamMgt::SensorHwConf, { { "Camera_ref", "ABC123" }, { "Acquisition_mode", "1" },
                                             { "Default_acquisition_configuration", "ACQ_CTD" } });
        ParamMgt::ResetAcqConfSlots(&ParamMgt::SensorAcqConf);
        const QStringList names { "ACQ_CTD", "CONFNAME" };
        for (int i = 0; i < names.size(); ++i) {
            init_acqconf_params(&ParamMgt::SensorAcqConf[std::size_t(i)]);
            setValues(&ParamMgt::SensorAcqConf[std::size_t(i)], { { "Configuration_name", names[i] } });
        }
        ParamMgt::SensorTimetable.clear();
        return ParamMgt::ArchiveSensorConfig(why);
    }
    // The cruise information case, and the case for any name no branch above matched; the e-mail's
    // local part is 300 characters long.
    return project.SaveCruiseInfo({ { QStringLiteral("do_name"), QStringLiteral("A. Operator") },
                                    { QStringLiteral("do_email"), QString(300, 'o') + "@example.org" } },
                                  why);
}

// child <operation> <project> <kill at step> <file-size limit, 0 for none>
int child(const QStringList& args)
{
    // The arguments after "child": operation, project folder, kill step and file-size limit.
    const QString operation = args[0];
    const QString p = args[1];
    QString why;
    std::unique_ptr<FileSizeLimit> limit;
    const bool done = run(operation, p, &why, [&] {
        g_root = QFile::encodeName(p).toStdString() + "/";
        g_killAt = args[2].toLong();
        if (args[3].toLongLong() > 0)
            limit = std::make_unique<FileSizeLimit>(rlim_t(args[3].toLongLong()));
    });
    // The limit is lifted before the report so that only the operation ran under it.
    limit.reset();
    // Two lines for the parent: the step count, then done or failed with the reason flattened to
    // one line by simplified(), since the parent parses line by line.
    std::printf("steps %ld\n%s %s\n", g_steps.load(), done ? "done" : "failed", qPrintable(why.simplified()));
    std::fflush(stdout);
    // _Exit skips static destructors and atexit handlers; with status 0 here, only a signal makes
    // the parent see a crash exit.
    std::_Exit(0); // the simulator and the worker need no goodbye
}

struct Outcome {
    // True when the child ended by a signal, the kill from step included.
    bool killed = false;
    bool done = false;
    long steps = 0;
    QString why;
};

Outcome inChild(const QString& operation, const QString& p, long killAt, qint64 limit)
{
    // Runs this same program with "child" first; 180 s without an end is fatal. The reason is the
    // text after the first space of the done or failed line.
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(QCoreApplication::applicationFilePath(),
                  { "child", operation, p, QString::number(killAt), QString::number(limit) });
    if (!process.waitForFinished(180000))
        qFatal("%s did not end", qPrintable(operation));
    Outcome o;
    o.killed = process.exitStatus() == QProcess::CrashExit;
    const QStringList lines = QString::fromLocal8Bit(process.readAllStandardOutput()).split('\n');
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("steps ")))
            o.steps = line.mid(6).toLong();
        else if (line.startsWith(QLatin1String("done")) || line.startsWith(QLatin1String("failed"))) {
            o.done = line.startsWith(QLatin1String("done"));
            o.why = line.section(' ', 1);
        }
    }
    return o;
}

// ---- The project's state.
using ProjectSnapshot::Snapshot;
const auto snapshot = ProjectSnapshot::Take;

// What in now is neither as before nor as after a clean run.
QStringList damaged(const Snapshot& before, const Snapshot& clean, const Snapshot& now)
{
    // The marker for a name missing from a snapshot, so a missing file and an empty file compare
    // differently.
    static const QByteArray absent("\x01" "absent");
    // The union of names, so a file present only before (deleted) or only now (left over) is
    // judged too.
    QStringList names = before.keys() + clean.keys() + now.keys();
    names.removeDuplicates();
    QStringList bad;
    for (const QString& name : names) {
        const QByteArray v = now.value(name, absent);
        // A name is bad when its current content, or absence, matches neither before nor clean. A
        // leftover file present only now differs from both absence markers; a file missing now but
        // present in both is also bad.
        if (v != before.value(name, absent) && v != clean.value(name, absent))
            bad << name;
    }
    return bad;
}

// Loading is what finishes or undoes what a trial left; g_Project is cleared because the Project
// is local.
void openProject(const QString& p)
{
    Project project;
    g_Project = &project;
    project.Load(p, true);
    g_Project = nullptr;
}

// The project before the operation, made once and copied for each trial.
void prepare(const QString& operation, const QString& root)
{
    // The template is rebuilt from an empty folder for each operation.
    QDir(root).removeRecursively();
    QDir().mkpath(root);
    const QString name = folderOf(operation);
    if (operation.startsWith(QLatin1String("download"))) {
        const QString p = TestProject::Make(root, name);
        if (operation == QLatin1String("download over a copy")) {
            // The earlier copy is downloaded in a child, as any trial is, with no kill and no
            // limit.
            const Outcome o = inChild(QStringLiteral("download"), p, 0, 0);
            if (!o.done)
                qFatal("the earlier copy was not downloaded: %s", qPrintable(o.why));
            // Overwrites one file, so the template's copy differs from the download's clean
            // result.
            TestProject::Touch(p + "/raw/" + kSequence + "/" + kSequence + "_synthetic.txt", "the earlier copy\n");
        }
        return;
    }
    if (operation == QLatin1String("merge")) {
        const QString p = TestProject::Make(root, name);
        for (const char* s : { "seqA", "seqB" }) {
            const QString folder = p + "/raw/" + s;
            QDir().mkpath(folder);
            QFile::copy(QStringLiteral(ZEM_FIXTURES_DIR "/sequencemerge/") + s + "_data.txt",
                        folder + "/" + s + "_data.txt");
            writeZip(folder + "/images.zip", QString::fromLatin1(s), 3);
        }
        return;
    }
    if (operation == QLatin1String("Process Images")) {
        const TestProject::Sample sample {
            { "profileid", kImagesSample }, { "filename", kImagesSequence }, { "firstimage", "1" },
            { "endimg", "8" },              { "latitude", "43.51" },        { "longitude", "7.3167" },
            { "constantdepth", "12" },      { "cruise", "leg2" },           { "volimage", "0.56" },
            { "aa", "0.0032" },             { "exp", "1.36" },              { "pixelsize", "73" },
            { "sampletype", "P" },
        };
        const QString p = TestProject::Make(root, name, { sample });
        TestProject::Touch(p + "/config/compute_vignette.txt", "[vignette]\r\nscalebarsize_mm=1\r\n");
        QByteArray data = "HW_CONF,ZEM6LP0042,0,ACQ_SUP,0,LU0007,1,150,250,,999,30436,2000,2,192.168.0.128,0,100,3,"
                          "50,1,1,73,0.65,20210505,202106141200,ops@example.org\n"
                          "ACQ_CONF,ACQ_SUP,1,1,10,1,0,0,1,0,100,0,4,1,0,10,0,1000,0,40,ops@example.org,0\n";
        QList<VerifiedZip::Entry> frames;
        for (int i = 0; i < 10; ++i) {
            // Two digits from 10 + i and the index i give ten distinct keys, one per record.
            const QByteArray key = "20210612-1015" + QByteArray::number(10 + i) + "-00" + QByteArray::number(i);
            data += key + ",1.25,3.5,1:64,3,120.5,0.25;81,1,98,0.1;\n";
            // Frame i is 150 + 7i rows by 220 + 10i columns, background 5, with three filled
            // rectangles; at i = 9 the frame is 213 x 310 and the third rectangle ends at column
            // 180, inside it.
            cv::Mat frame(150 + 7 * i, 220 + 10 * i, CV_8UC1, cv::Scalar(5));
            frame(cv::Rect(20, 30, 8 + i, 6)).setTo(180);
            frame(cv::Rect(100, 80, 10, 12 + i)).setTo(90);
            frame(cv::Rect(150 + i, 100, 12 + i, 9)).setTo(120 + 10 * i);
            std::vector<uchar> png;
            cv::imencode(".png", frame, png);
            frames.append({ QStringLiteral("img/%1.png").arg(QString::fromLatin1(key)),
                            QByteArray(reinterpret_cast<const char*>(png.data()), int(png.size())) });
        }
        const QString seq = p + "/raw/" + kImagesSequence;
        TestProject::Touch(seq + "/" + kImagesSequence + "_data.txt", data);
        QString error;
        // VerifiedZip::Write reports its failure in error.
        if (!VerifiedZip::Write(seq + "/images.zip", frames, &error))
            qFatal("%s", qPrintable(error));
        return;
    }
    if (operation == QLatin1String("vignette packing")) {
        const QString seq = TestProject::Make(root, name) + "/raw/S";
        // Six vignettes of 3000 to 3005 bytes in B and a one-byte one in C.
        for (int i = 0; i < 6; ++i)
            TestProject::Touch(seq + QStringLiteral("/B/%1.vig").arg(i), ProjectSnapshot::Noise(3000 + i, unsigned(i)));
        TestProject::Touch(seq + "/C/x.vig", "x");
        return;
    }
    if (operation == QLatin1String("configuration archive")) {
        // A hardware set, the current acquisition set, an older one and cruise information in the
        // project's config folder.
        const QString config = TestProject::Make(root, name) + "/config";
        writeSet(config + "/HW_CTD_A1.txt", false, { { "Camera_ref", "A1" } });
        writeSet(config + "/ACQ_CTD.txt", true, { { "Configuration_name", "ACQ_CTD" } });
        writeSet(config + "/ACQ_OLD.txt", true, { { "Configuration_name", "ACQ_OLD" } });
        TestProject::Touch(config + "/cruise_info.txt", "[General]\nacron=X\n");
        return;
    }
    // ODV export and sample delete need processed samples, so both fixture samples are processed
    // here and every trial starts from them.
    const QString p = ProcessingFixture::Make(root);
    if (operation == QLatin1String("ODV export") || operation == QLatin1String("sample delete"))
        for (const char* sample : { "depth1", "time1" })
            if (!SampleDataProcessor(p, QString::fromLatin1(sample)).ProcessData())
                qFatal("the fixture's sample %s was not processed", sample);
}

void copyTree(const QString& from, const QString& to)
{
    QDir(to).removeRecursively();
    // The target is removed first; otherwise cp -a would copy the folder into the existing one as
    // a subfolder.
    if (QProcess::execute(QStringLiteral("cp"), { "-a", from, to }) != 0)
        qFatal("cannot copy %s", qPrintable(from));
}

struct Row {
    // Kill columns and full-disk columns; each loss is a line of text printed under the table.
    int killTrials = 0, killIntact = 0, killRerun = 0;
    int fullTrials = 0, fullReported = 0, fullIntact = 0, fullRerun = 0;
    QStringList losses;
};

// Checks the trial's project after it was opened again, then runs the
// operation again (unless the trial left the clean result).
void judge(const QString& operation, const QString& p, const Snapshot& before, const Snapshot& clean,
           const QString& trial, int& intact, int& rerun, QStringList& losses)
{
    // The project is opened first, so leftovers are finished or undone before the snapshot.
    openProject(p);
    const Snapshot now = snapshot(p);
    const QStringList bad = damaged(before, clean, now);
    if (bad.isEmpty())
        ++intact;
    else
        losses << QStringLiteral("%1: %2").arg(trial, bad.join(QStringLiteral(", ")));
    // A trial that already left the clean result needs no rerun and counts as one that passed.
    if (now == clean) {
        ++rerun;
        return;
    }
    // The rerun has no kill and no limit; damaged(clean, clean, after) lists every name that
    // differs from the clean result.
    const Outcome again = inChild(operation, p, 0, 0);
    openProject(p);
    const Snapshot after = snapshot(p);
    if (again.done && after == clean)
        ++rerun;
    else
        losses << QStringLiteral("%1, run again: %2 %3")
                      .arg(trial, again.done ? QStringLiteral("done") : again.why,
                           damaged(clean, clean, after).join(QStringLiteral(", ")));
}

Row measure(const QString& operation, const QString& work)
{
    Row row;
    const QString tmpl = work + "/template";
    prepare(operation, tmpl);
    const QString name = folderOf(operation);
    const QString trialRoot = work + "/trial";
    const QString p = trialRoot + "/" + name;
    QDir().mkpath(trialRoot);
    // The state before the operation, taken from the template, which trials never touch.
    const Snapshot before = snapshot(tmpl + "/" + name);

    copyTree(tmpl + "/" + name, p);
    // The clean run both gives the expected result and gives the number of counted steps.
    const Outcome cleanRun = inChild(operation, p, 0, 0);
    if (!cleanRun.done)
        qFatal("%s failed with room on the disk: %s", qPrintable(operation), qPrintable(cleanRun.why));
    const Snapshot clean = snapshot(p);
    // The size of the largest file the clean run wrote or changed; the file-size limits are
    // fractions of it.
    qint64 largest = 0;
    for (auto it = clean.cbegin(); it != clean.cend(); ++it)
        if (before.value(it.key()) != it.value())
            largest = std::max(largest, QFileInfo(p + "/" + it.key()).size());

    // One trial per counted step, each from a fresh copy of the template.
    for (long k = 1; k <= cleanRun.steps; ++k) {
        copyTree(tmpl + "/" + name, p);
        const Outcome o = inChild(operation, p, k, 0);
        ++row.killTrials;
        judge(operation, p, before, clean, QStringLiteral("kill before step %1").arg(k), row.killIntact,
              row.killRerun, row.losses);
        // A child that was not killed never reached step k, so that run counted fewer steps than
        // the clean run.
        if (!o.killed)
            row.losses << QStringLiteral("step %1 was not reached").arg(k);
    }
    // Rooms of 0, a tenth, a half, one byte short (marked -1) and twice the largest file. Example:
    // largest 10000 gives 0, 1000, 5000, 9999 and 20000; the 0 is passed as 1, since 0 means no
    // limit to the child.
    const QList<double> rooms { 0.0, 0.1, 0.5, -1.0, 2.0 };
    for (double room : rooms) {
        const qint64 limit = room < 0 ? largest - 1 : qint64(double(largest) * room);
        copyTree(tmpl + "/" + name, p);
        const Outcome o = inChild(operation, p, 0, std::max<qint64>(limit, 1));
        ++row.fullTrials;
        // A failure says why; with room for every file, success is the report.
        if ((!o.done && !o.why.isEmpty()) || (room >= 1 && o.done))
            ++row.fullReported;
        else
            row.losses << QStringLiteral("%1 of %2 bytes: %3").arg(limit).arg(largest).arg(
                o.done ? QStringLiteral("done, not reported") : QStringLiteral("failed without a reason"));
        judge(operation, p, before, clean, QStringLiteral("%1 of %2 bytes").arg(limit).arg(largest), row.fullIntact,
              row.fullRerun, row.losses);
    }
    return row;
}
}

int main(int argc, char** argv)
{
    // A child has "child" plus its four arguments, so at least six entries in argv.
    const bool isChild = argc >= 6 && std::strcmp(argv[1], "child") == 0;
    // Children use a sandbox of their own.
    TestSandbox::Enter(isChild ? "killtable-child" : "killtable");
    int rc = 0;
    {
        QApplication app(argc, argv);
        std::setlocale(LC_NUMERIC, "C");
        QStringList args = app.arguments().mid(1);
        // child ends the process with _Exit, so this return is never reached.
        if (isChild)
            return child(args.mid(1));
        // Names given on the command line replace the default list.
        const QStringList operations = args.isEmpty() ? kOperations : args;
        const QString work = TestSandbox::Root() + "/work";
        std::printf("%-22s %6s %6s %6s | %6s %8s %6s %6s\n", "operation", "kills", "intact", "again", "full",
                    "reported", "intact", "again");
        QStringList losses;
        for (const QString& operation : operations) {
            const Row r = measure(operation, work);
            std::printf("%-22s %6d %6d %6d | %6d %8d %6d %6d\n", qPrintable(operation), r.killTrials, r.killIntact,
                        r.killRerun, r.fullTrials, r.fullReported, r.fullIntact, r.fullRerun);
            std::fflush(stdout);
            for (const QString& l : r.losses)
                losses << operation + QStringLiteral(", ") + l;
            // Any loss makes the exit status 1.
            if (!r.losses.isEmpty())
                rc = 1;
        }
        for (const QString& l : losses)
            std::printf("  %s\n", qPrintable(l));
    }
    // Reached after the application is destroyed at the end of the inner scope.
    TestSandbox::Leave();
    return rc;
}
