/*
 * Helpers shared by the console handlers. They detect help requests, print help texts line by
 * line, turn typed names into checked local paths, wait for instrument answers with an error line
 * on silence, and bring up the processing unit in order.
 */
#include "console/shell_support.h"

#include "core/SafePath.h"
#include "instrument/comm.h"
#include "instrument/modes.h"
#include "instrument/term.h"

#include <QFile>

bool shell_wants_help(const std::vector<std::string>& args)
{
    return !args.empty() && args[0] == "help";
}

void shell_print_lines(std::initializer_list<const char*> lines)
{
    for (const char* line : lines)
        term_print("%s", line);
}

std::string shell_local_path(const char* handler, const std::string& folder, const std::string& name)
{
    QString error;
    // The name's bytes are taken as Latin-1, and the trailing true is passed on to SafePath::Join.
    const QString path = SafePath::Join(QString::fromStdString(folder), QString::fromLatin1(name.c_str()), &error, true);
    if (path.isEmpty()) {
        term_print("\n[ERROR]: (%s) %s !\n", handler, error.toLatin1().constData());
        return std::string();
    }
    // encodeName turns the path into the file system's local byte encoding for C-level file calls.
    return QFile::encodeName(path).toStdString();
}

std::string shell_wait_answer(const char* handler, const char* command, int reads)
{
    const std::string answer = first_answer(reads);
    if (answer.empty())
        term_print("\n[ERROR]: (%s) No answer from KALMIRA to '%s' command !\n", handler, command);
    return answer;
}

bool shell_start_processing_unit(const char* tag, bool ethLink)
{
    term_print("\n%s: Initializing Processing Unit...", tag);
    purge_comm(false);
    // The steps run in order and stop at the first failure: supervisor mode, then power, then the
    // Ethernet link only when ethLink is set.
    if (!su_mode(true) || !pu_power(true) || (ethLink && !pu_ethlink(true))) {
        term_print("Failed.\n");
        return false;
    }
    term_print("PU is ready!");
    return true;
}
