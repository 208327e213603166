#include "instrument/ParamMgtProgramming.h"

#include "core/FileSync.h"
#include "core/PelTraceMgrDispatcher.h"
#include "core/SafePath.h"
#include "core/VerifiedZip.h"
#include "core/WriteAside.h"
#include "instrument/InstrumentEvents.h"
#include "instrument/InstrumentLock.h"
#include "instrument/ParamMgt.h"
#include "instrument/ParamMgtProjectConfig.h"
#include "instrument/comm.h"
#include "instrument/textfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSettings>

#include <cstring>
#include <stdexcept>

namespace ParamMgt {

namespace {
const QString kModule = QStringLiteral("ParamMgt");
const char* const kTimetableTitle = "Read from ZEM by DIZOVO";
constexpr int kAnswerTries = 10;
constexpr std::size_t kEmailBytes = 63;

void trace(int level, const QString& text)
{
    PelTraceMgrDispatcher::Instance()->Trace(level, kModule, text);
}

// Figures the instrument keeps for itself; they never make two sets differ.
bool neverCompared(const std::string& name)
{
    return name == "Storage_capacity" || name == "Last_parameters_modification";
}

bool usedSlot(const acq_conf_slots_t& slotList, std::size_t i)
{
    return i < slotList.size() && !slotList[i].empty();
}

// The new configuration files, by file name, with the set each holds (null
// for the timetable). A later slot of the same name replaces an earlier one.
QMap<QString, param_list_t*> newFiles()
{
    QMap<QString, param_list_t*> files;
    for (std::size_t i = 0; i < SensorAcqConf.size(); ++i) {
        const std::string name = usedSlot(SensorAcqConf, i) ? GetConfigurationName(&SensorAcqConf[i]) : std::string();
        if (!name.empty())
            files.insert(QString::fromStdString(name) + QStringLiteral(".txt"), &SensorAcqConf[i]);
    }
    return files;
}

QString hardwareFileName()
{
    return QStringLiteral("HW_%1_%2.txt")
        .arg(QString::fromStdString(DetectSensorMode(true)),
             QString::fromStdString(GetParamAsText(&SensorHwConf, "Camera_ref")));
}

// Files of the config folder that an acquisition set must never overwrite.
bool reservedName(const QString& file)
{
    for (const char* name : { "cruise_info.txt", "compute_vignette.txt", "timetable.txt" }) {
        if (file.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    }
    return file.compare(hardwareFileName(), Qt::CaseInsensitive) == 0
        || file.startsWith(QLatin1String("param_archive_"), Qt::CaseInsensitive);
}

// Where a new configuration file waits until it takes its name; no pattern
// of the configuration files matches it.
QString stagedPath(const QString& config, const QString& name)
{
    return WriteAside::StagedFile(config + QLatin1Char('/') + name);
}

bool replaceFile(const QString& from, const QString& to, QString* why)
{
    return FileSync::Rename(from, to, why);
}

// A value the project's files cannot hold comes back cut when they are read,
// so the comparison with the instrument would report it after every archive
// without saying why: each one is named once per archive.
void warnValuesFilesCannotHold(const QMap<QString, param_list_t*>& files, bool withTimetable)
{
    const QString text = QStringLiteral("%1: %2 \"%3\" holds a blank or \"/\", which the project's files cannot "
                                        "keep; the project will keep differing from the instrument on it");
    for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
        for (const param_def_t& row : *it.value()) {
            if ((row.type != PARAM_STRING && row.type != PARAM_STRING_INTERNAL) || neverCompared(row.name))
                continue;
            const std::string value = param_value_to_string(&row);
            if (!text_fits_file_word(value))
                trace(PelTraceMgrLevel::Warning,
                      text.arg(it.key(), QString::fromStdString(row.name), QString::fromStdString(value)));
        }
    }
    if (!withTimetable)
        return;
    for (const time_program_t& p : SensorTimetable) {
        const std::string name(p.acq_conf, strnlen(p.acq_conf, sizeof p.acq_conf));
        if (!text_fits_file_word(name))
            trace(PelTraceMgrLevel::Warning, text.arg(QStringLiteral("timetable.txt"), QStringLiteral("time program"),
                                                      QString::fromStdString(name)));
    }
}

bool fail(QString* error, const QString& text, int level = PelTraceMgrLevel::Error)
{
    trace(level, text);
    if (error)
        *error = text;
    return false;
}
}

std::string CompareParamSets(param_list_t* current, param_list_t* project)
{
    if (!current->empty() && project->empty())
        return "Missing";
    if (current->empty())
        return project->empty() ? std::string() : std::string("Parameter size differ\n");
    std::string report;
    if (current->size() != project->size())
        report += "Parameter size differ\n";
    for (const param_def_t& row : *current) {
        if (neverCompared(row.name))
            continue;
        const std::string mine = param_value_to_string(&row);
        const std::string theirs = GetParamAsText(project, row.name);
        if (mine != theirs)
            report += "Parameter " + row.name + " differ " + mine + "<>" + theirs + "\n";
    }
    return report;
}

std::string CompareProjectWithSensor(param_list_t* projectHw, acq_conf_slots_t* projectSlots,
                                     const timetable_t* projectTimetable)
{
    std::string report;
    const std::string hw = CompareParamSets(&SensorHwConf, projectHw);
    if (!hw.empty())
        report += "HW_CONF : " + hw + "\n";
    for (param_list_t& slot : SensorAcqConf) {
        const std::string name = GetConfigurationName(&slot);
        if (slot.empty() || name.empty())
            continue;
        param_list_t* theirs = FindAcqConf(name, projectSlots);
        const std::string diff = theirs ? CompareParamSets(&slot, theirs) : std::string("Missing");
        if (!diff.empty())
            report += name + " : " + diff + "\n";
    }
    for (param_list_t& slot : *projectSlots) {
        const std::string name = GetConfigurationName(&slot);
        if (!slot.empty() && !name.empty() && !FindAcqConf(name, &SensorAcqConf))
            report += name + " : Only in project\n";
    }
    if (DetectSensorMode(false).rfind("TIME", 0) == 0
        && write_timetable_to_string(&SensorTimetable) != write_timetable_to_string(projectTimetable))
        report += "Timetable differ\n";
    return report;
}

QStringList ConfigFileNames(QString* error)
{
    const QString config = OpenProjectPath() + QStringLiteral("/config");
    QStringList names { hardwareFileName() };
    const QStringList slotFiles = newFiles().keys();
    for (const QString& name : slotFiles) {
        if (reservedName(name)) {
            if (error)
                *error = QStringLiteral("Refused name \"%1\" : it would replace another file of the project").arg(name);
            return {};
        }
    }
    names << slotFiles;
    if (!SensorTimetable.empty())
        names << QStringLiteral("timetable.txt");
    // Camera_ref and Configuration_name come from the instrument.
    for (const QString& name : qAsConst(names)) {
        if (SafePath::Join(config, name, error).isEmpty())
            return {};
    }
    return names;
}

void RemoveStagedConfigFiles(const QString& projectPath)
{
    if (projectPath.isEmpty())
        return;
    const QString config = projectPath + QStringLiteral("/config");
    const QFileInfoList entries = QDir(config).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo& entry : entries) {
        // A link is never the program's, whatever its name.
        const QString name = entry.fileName();
        if (entry.isSymLink() || WriteAside::StagedTarget(name).isEmpty())
            continue;
        const bool removed = QFile::remove(config + QLatin1Char('/') + name);
        trace(PelTraceMgrLevel::Warning, removed
                  ? QStringLiteral("Unfinished configuration file %1 removed").arg(name)
                  : QStringLiteral("Unable to remove the unfinished configuration file %1").arg(name));
    }
}

bool ArchiveSensorConfig(QString* error)
{
    const QString project = OpenProjectPath();
    if (project.isEmpty())
        return fail(error, QStringLiteral("Unable to save parameters if no active project"), PelTraceMgrLevel::Warning);
    // Nothing to put in their place: the project's files stay.
    if (SensorHwConf.empty())
        return fail(error, QStringLiteral("Unable to save parameters: no instrument configuration was read"),
                    PelTraceMgrLevel::Warning);
    const QString config = project + QStringLiteral("/config");
    RemoveStagedConfigFiles(project);
    QString reason;
    const QStringList names = ConfigFileNames(&reason);
    if (names.isEmpty())
        return fail(error, QStringLiteral("Parameters not archived: %1").arg(reason));

    // 1. The new files, under temporary names that no pattern matches.
    QMap<QString, param_list_t*> files = newFiles();
    files.insert(hardwareFileName(), &SensorHwConf);
    QMap<QString, QString> staged; // final name -> temporary path
    auto dropStaged = [&staged] {
        for (const QString& tmp : qAsConst(staged))
            QFile::remove(tmp);
    };
    for (const QString& name : names) {
        const QString tmp = stagedPath(config, name);
        const std::string native = QFile::encodeName(tmp).toStdString();
        param_list_t* set = files.value(name);
        std::string why;
        const bool written = set ? write_params_to_file(native, set, &why)
                                 : write_timetable_to_file(native, &SensorTimetable, kTimetableTitle, &why);
        staged.insert(name, tmp);
        if (!written) {
            dropStaged();
            return fail(error, QStringLiteral("Parameters not archived: unable to write %1: %2")
                                   .arg(name, QString::fromStdString(why)));
        }
    }

    // 2. The old files into a new archive; none goes before it is closed and checked.
    const QStringList old = ListConfigFiles(
        config, { QStringLiteral("HW_*.txt"), QStringLiteral("acq*.txt"), QStringLiteral("timetable.txt") });
    QString archive;
    if (!old.isEmpty()) {
        QList<VerifiedZip::Entry> entries;
        for (const QString& name : old) {
            QFile f(config + QLatin1Char('/') + name);
            if (!f.open(QIODevice::ReadOnly)) {
                dropStaged();
                return fail(error, QStringLiteral("Parameters not archived: unable to read %1").arg(name));
            }
            entries.append({ name, f.readAll() });
        }
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
        archive = VerifiedZip::FreeName(config, QStringLiteral("param_archive_") + stamp, QStringLiteral(".zip"));
        if (!VerifiedZip::Write(archive, entries, &reason)) {
            dropStaged();
            return fail(error, QStringLiteral("Parameters not archived: %1").arg(reason));
        }
    }

    // 3. Each new file takes its name in one step, over the old file of that
    // name: a kill between two renames leaves every name with its old or its
    // new content, never neither.
    bool ok = true;
    for (auto it = staged.constBegin(); it != staged.constEnd(); ++it) {
        if (!replaceFile(it.value(), config + QLatin1Char('/') + it.key(), &reason)) {
            QFile::remove(it.value());
            ok = fail(error, QStringLiteral("Unable to write %1 of the project: %2").arg(it.key(), reason));
        }
    }

    // 4. Then the old files that no new one replaced (a hardware file of
    // another mode, a set no slot bears, a timetable no longer programmed);
    // they stay while a new file is missing, so the project always holds a
    // whole configuration.
    if (ok) {
        for (const QString& name : old) {
            if (!staged.contains(name))
                QFile::remove(config + QLatin1Char('/') + name);
        }
    }
    if (!old.isEmpty())
        trace(PelTraceMgrLevel::Information,
              QStringLiteral("%1 configuration files archived in %2").arg(old.size()).arg(QFileInfo(archive).fileName()));
    warnValuesFilesCannotHold(files, names.contains(QStringLiteral("timetable.txt")));
    return ok;
}

void ProgramSensorConfig()
{
    // Held from the archive on: a busy instrument refuses before the
    // project's files are touched.
    InstrumentLock lock;
    if (!lock)
        throw std::runtime_error(InstrumentLock::BusyTextStd());

    // Without a project only the Warning is traced; with one, a project that
    // could not take the configuration stops the programming before any command.
    QString reason;
    if (!ArchiveSensorConfig(&reason) && !OpenProjectPath().isEmpty())
        throw std::runtime_error(reason.toStdString());
    purge_comm(false);
    send_message("$HWCONFset:%s;", write_params_to_string("", &SensorHwConf).c_str());
    expect_answer("ok", kAnswerTries);
    for (std::size_t i = 0; i < kAcqSlotCount; ++i) {
        send_message("$ACQCONFerase:%d;", int(i));
        expect_answer("$ok", kAnswerTries);
    }
    for (std::size_t i = 0; i < kAcqSlotCount; ++i) {
        if (!usedSlot(SensorAcqConf, i))
            continue;
        send_message("$ACQCONFset:%d,%s;", int(i), write_params_to_string("", &SensorAcqConf[i]).c_str());
        expect_answer("$ok", kAnswerTries);
    }
    emit InstrumentEvents::Instance()->SensorModeUpdated();
}

std::string OperatorEmail()
{
    std::string bytes = QSettings().value(QStringLiteral("user_email")).toString().toStdString();
    if (bytes.size() > kEmailBytes) {
        std::size_t cut = kEmailBytes;
        // Never inside a UTF-8 sequence: back off over continuation bytes.
        while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80)
            --cut;
        bytes.resize(cut);
    }
    return bytes;
}

void SetOperatorEmail()
{
    const std::string email = OperatorEmail();
    SetParamFromText(&SensorHwConf, "Operator_email", email);
    for (std::size_t i = 0; i < kAcqSlotCount; ++i) {
        if (usedSlot(SensorAcqConf, i))
            SetParamFromText(&SensorAcqConf[i], "Operator_email", email);
    }
}

} // namespace ParamMgt
