// The shell's configuration commands: acqconf, hwconf and timetable move
// parameter sets and time programs between the instrument, files of the
// "configurator/" folder and the terminal.
#include "console/shell_handlers.h"

#include "console/ShellInstrument.h"
#include "console/shell_prompt.h"
#include "console/shell_support.h"
#include "core/SafeFile.h"
#include "instrument/comm.h"
#include "instrument/modes.h"
#include "instrument/params.h"
#include "instrument/term.h"
#include "instrument/timetable.h"

#include <QFile>

#include <cstdlib>
#include <stdexcept>

namespace {

// Typed file names resolve below this folder through shell_local_path; shownPath prefixes it only
// for messages.
const char* const kFolder = "configurator";

// The last help lines of the three commands.
const char* const kHelpNotes = "\n\tNotes :";
const char* const kHelpBasePath = "\n\t\tBase path for all filenames is the <configurator> folder, inside the <KalOS> folder";

// Invalid means subCommand has already printed the error.
enum class Sub { Template, Load, Store, Invalid };

// The sub-command the first word picks, when enough words follow it (load
// and store need loadWords and storeWords after the sub-command's own
// word); Invalid after printing why.
Sub subCommand(const char* handler, const std::vector<std::string>& args, std::size_t loadWords, std::size_t storeWords)
{
    // Callers test args.empty() before calling, so args[0] exists.
    const std::string& word = args[0];
    if (word == "template")
        return Sub::Template;
    // Example for acqconf (1, 2): "load 3" has two words and passes, while "store 3" needs a third
    // word, the file name, and fails.
    if (word == "load" && args.size() > loadWords)
        return Sub::Load;
    if (word == "store" && args.size() > storeWords)
        return Sub::Store;
    term_print("\n[ERROR]: (%s) Invalid option %s, or not enough parameters !\n", handler, word.c_str());
    return Sub::Invalid;
}

// What the operator sees of a typed name.
std::string shownPath(const std::string& name)
{
    return std::string(kFolder) + "/" + name;
}

struct ConfigKind {
    const char* handler;
    const char* tag;       // "\n[ACQCONF]: " and so on
    const char* templateName;
};

const ConfigKind kAcq{"acqconf_function", "\n[ACQCONF]: ", "ACQtemplate.txt"};
const ConfigKind kHw{"hwconf_function", "\n[HWCONF]: ", "HWtemplate.txt"};

bool writeTemplate(const ConfigKind& kind, const std::vector<std::string>& args, param_list_t* set)
{
    // The second word, when given, replaces the kind's default template name.
    const std::string name = args.size() > 1 ? args[1] : kind.templateName;
    const std::string path = shell_local_path(kind.handler, kFolder, name);
    // An empty path means shell_local_path refused the name, which falls through to the failure
    // line.
    if (!path.empty() && write_params_to_file(path, set)) {
        term_print("%stemplate file \"%s\" created.\n", kind.tag, shownPath(name).c_str());
        return true;
    }
    term_print("%sUnable to create template file !\n", kind.tag);
    return false;
}

// The text before the first ":" of a command line: the command's word.
std::string commandWord(const std::string& line)
{
    // Example: "$ACQCONFread:3," gives "$ACQCONFread" and "$HWCONFset:" gives "$HWCONFset", the
    // word shell_wait_answer is given.
    return line.substr(0, line.find(':'));
}

// Sets the title, prints the set and, with a file name, saves it.
bool showAndSave(const ConfigKind& kind, param_list_t* set, const std::string& title, const std::string& path,
                 const std::string& name)
{
    (*set)[0].name = title;
    // The title was written into the first entry's name just above, so print_params and
    // write_params_to_file both get the titled set; the set must not be empty.
    print_params(set);
    // An empty name means no file was typed, so showing the set is the whole job.
    if (name.empty())
        return true;
    if (write_params_to_file(path, set)) {
        term_print("%sparameters successfully saved to %s.\n", kind.tag, shownPath(name).c_str());
        return true;
    }
    term_print("%sUnable to create file %s !\n", kind.tag, shownPath(name).c_str());
    return false;
}

// One load from the instrument or store into it, as acqconf and hwconf share it.
struct SetExchange {
    // true: instrument to terminal (and file); false: file to terminal, then to the instrument
    // after a yes.
    bool load = true;
    std::string name;        // the file typed; "" for none
    std::string readCommand; // "$ACQCONFread:3;"
    std::string readPrefix;  // of the answer: "$ACQCONFread:3,"
    bool tagFirst = false;   // the tag is printed as soon as the answer came, before it is parsed
    std::string parseError;  // when the answer does not parse
    // Title of a loaded set; for acqconf it includes the slot word.
    std::string loadTitle;
    std::string storeTitle;  // followed by the file shown
    // Printed and asked through shell_ask, with " (type yes to accept)" appended.
    std::string question;
    std::string storePrefix; // "$ACQCONFset:3,"
};

// Load sends readCommand, parses the answer after readPrefix, then shows the set and saves it if a
// file was named. Store reads the file, shows the set and asks for confirmation. After a yes it
// sends storePrefix with the set and expects "$ok;". Both directions take the lock and purge the
// line before exchanging.
bool exchangeSet(const ConfigKind& kind, param_list_t* set, const SetExchange& x)
{
    // The path is resolved before the lock is tried, so a refused file name fails without touching
    // the instrument.
    const std::string path = x.name.empty() ? std::string() : shell_local_path(kind.handler, kFolder, x.name);
    if (!x.name.empty() && path.empty())
        return false;
    ShellInstrument instrument(kind.handler);
    if (!instrument)
        return false;
    // The line is purged before any message of this exchange goes out.
    purge_comm(false);

    if (x.load) {
        // Super-User mode is requested before both the read command and the set command.
        su_mode(true);
        send_message("%s", x.readCommand.c_str());
        // shell_wait_answer gets the command word of the expected reply; an empty result ends the
        // command.
        const std::string answer = shell_wait_answer(kind.handler, commandWord(x.readPrefix).c_str());
        if (answer.empty())
            return false;
        // hwconf prints its tag before parsing, so its parse error, which has no tag of its own,
        // follows the tag. acqconf's error line carries its own [ERROR] header, and its tag comes
        // only after a successful parse.
        if (x.tagFirst)
            term_print("%s", kind.tag);
        // Only -1 from get_params_from_string is taken as failure.
        if (get_params_from_string(answer, x.readPrefix, set) == -1) {
            term_print("%s", x.parseError.c_str());
            return false;
        }
        if (!x.tagFirst)
            term_print("%s", kind.tag);
        return showAndSave(kind, set, x.loadTitle, path, x.name);
    }

    term_print("%s", kind.tag);
    // subCommand made sure store has a file word, and the check above made sure its path was
    // accepted, so path is set here.
    if (get_params_from_file(path, set) == -1) {
        term_print("\tError when processing parameters file. Abort !\n");
        return false;
    }
    // An empty name makes showAndSave print only, so the file just read is not written back.
    showAndSave(kind, set, x.storeTitle + shownPath(x.name), path, std::string());
    term_print("%s%s (type yes to accept): ", kind.tag, x.question.c_str());
    // Any answer other than exactly "yes" discards the set, and the command still counts as a
    // success.
    if (shell_ask(x.question + " (type yes to accept)") != "yes") {
        term_print("\t\tParameters discarded.\n");
        return true;
    }
    su_mode(true);
    // write_params_to_string builds the command from the prefix and the set; the closing ";" is
    // added here.
    send_message("%s;", write_params_to_string(x.storePrefix, set).c_str());
    const std::string answer = shell_wait_answer(kind.handler, commandWord(x.storePrefix).c_str());
    if (answer.empty())
        return false;
    // Only this exact reply counts as stored; any other non-empty reply is a failure.
    if (answer == "$ok;\n") {
        term_print("\t\tParameters successfully stored.\n");
        return true;
    }
    term_print("\t\tUnable to store parameters !\n");
    return false;
}

// Builds the template text: a fixed header, then each example parsed and written back by the
// time-program routines, so its columns look as write_time_program_to_string prints them.
std::string timetableTemplate()
{
    // Each example in the file form, with its comment.
    static const char* const examples[][2] = {
        {"2019 7 * * 20 0 July_CONF 120",
         "\t// During July 2019, launch an acquisition everyday at 20h00, using configuration July_CONF for 2 hours"},
        {"2019 * * * 20 0 ACQ_night 60",
         "\t// Every month in 2019 (except July, covered above), launch an acquisition everyday at 20h00, using configuration ACQ_night for 1 hour"},
        {"* * * 5 6 1 MORNING 60",
         "\t// On thursdays, launch an acquisition at 6h30, using configuration MORNING for 1 hour"},
        {"* * * * 6 1 MORNING 30",
         "\t// Every day of the week (except thursday, covered above), launch an acquisition at 6h30, using configuration MORNING for 30 minutes"},
        {"* * * * 14 * Afternoon_ACQ 10",
         "\t// Everyday, launch an acquisition at 14h00 and at 14h30, using configuration Afternoon_ACQ for 10 minutes each"},
    };
    std::string text = "// Timetable template\n\n"
                       "// Time program parameters :\n\n"
                       "// YEAR : acquisition year from 2000 to 2100, * for any year\n"
                       "// MONTH : acquisition month from 1 (January) to 12 (December), * for any month\n"
                       "// DAY : acquisition day from 1 to 31, * for every day\n"
                       "// WKDAY : acquisition day of the week from 1 (Sunday) to 7 (Saturday), * for all days\n"
                       "//   !! note !! WKDAY is only taken into account if DAY is *, otherwise it's always considered as being * (all days)\n"
                       "// HOUR : acquisition start hour from 0 to 23, * for every hour\n"
                       "// +30mi : acquisition start half-hour, 0 for acquisition start at HOUR:00, 1 for HOUR:30, * for both\n"
                       "// ACQUISITION_CONF : Name of the acquisition configuration parameters set to be used\n"
                       "// DURATION : duration of the acquisition in minutes, 0 for forever\n\n"
                       "// Programs have a \"priority order\" according to their position in the list\n"
                       "// Only the first program matching the actual date/time is executed\n"
                       "// Comments can be inserted preceded by slashes (//)\n\n"
                       "// Examples :\n\n"
                       "// YEAR - MONTH -   DAY - WKDAY -  HOUR - +30mi - ACQUISITION_CONF - DURATION\n\n";
    for (const auto& example : examples) {
        time_program_t program;
        // The prefix is empty because the examples are bare programs, not instrument answers.
        get_time_program_from_string(example[0], std::string(), &program);
        text += "  " + write_time_program_to_string(std::string(), &program) + example[1] + "\n\n";
    }
    return text;
}

} // namespace

bool acqconf_function(std::vector<std::string>& args)
{
    const ConfigKind& kind = kAcq;
    if (args.empty() || shell_wants_help(args)) {
        shell_print_lines({"\n[ACQCONF]: acqconf command help",
                           "\n\tDescription : Manage KALMIRA acquisition configurations", "\n\tUsages :",
                           "\n\t\tacqconf template - creates a template file called \"ACQtemplate.txt\"",
                           "\n\t\tacqconf template <filename> - creates a template file called <filename>",
                           "\n\t\tacqconf load <conf_ID> - load and display KALMIRA Acquisition configuration from slot <conf_ID>",
                           "\n\t\tacqconf load <conf_ID> <filename> - load and display KALMIRA Acquisition configuration from slot <conf_ID>, and saves into <filename>",
                           "\n\t\tacqconf store <conf_ID> <filename> - load and display Acquisition configuration from <filename>, and stores into KALMIRA slot <conf_ID> if valid",
                           kHelpNotes, kHelpBasePath, "\n"});
        return true;
    }
    // load needs the slot word; store needs the slot word and the file word.
    const Sub sub = subCommand(kind.handler, args, 1, 2);
    if (sub == Sub::Invalid)
        return false;
    param_list_t set;
    // The set is initialised before the sub-command is chosen, and template writes this initial
    // set as it stands.
    init_acqconf_params(&set);
    if (sub == Sub::Template)
        return writeTemplate(kind, args, &set);

    const std::string& slotWord = args[1];
    // strtol reads the leading number: "03" gives 3, and a word with no digits gives 0, which
    // passes the range test. The check below then decides whether the word itself may be sent.
    const long slot = std::strtol(slotWord.c_str(), nullptr, 10);
    if (slot < 0 || slot > 9) {
        term_print("\n[ERROR]: (%s) Out of range <conf_ID> value (%ld). Must be between 0 and 9 !\n", kind.handler, slot);
        return false;
    }
    // The word goes into the instrument's command as typed.
    if (!param_string_allowed(slotWord)) {
        term_print("\n[ERROR]: (%s) Invalid <conf_ID> value \"%s\" !\n", kind.handler, slotWord.c_str());
        return false;
    }
    SetExchange x;
    x.load = sub == Sub::Load;
    x.name = args.size() > 2 ? args[2] : std::string();
    // Commands carry the word as typed ("03" stays "03"), while messages show the number.
    x.readCommand = "$ACQCONFread:" + slotWord + ";";
    x.readPrefix = "$ACQCONFread:" + slotWord + ",";
    x.parseError = "\n[ERROR]: (acqconf_function) Error when processing KALMIRA response. Maybe slot #" + std::to_string(slot)
        + " does not have a valid configuration. Abort !\n";
    x.loadTitle = "Loaded KALMIRA Acquisition Configuration slot #" + slotWord;
    x.storeTitle = "Acquisition Configuration loaded from ";
    x.question = "Store these parameters into KALMIRA slot #" + std::to_string(slot) + " ?";
    x.storePrefix = "$ACQCONFset:" + slotWord + ",";
    return exchangeSet(kind, &set, x);
}

bool hwconf_function(std::vector<std::string>& args)
{
    const ConfigKind& kind = kHw;
    if (args.empty() || shell_wants_help(args)) {
        shell_print_lines({"\n[HWCONF]: hwconf command help", "\n\tDescription : Manage KALMIRA hardware configuration",
                           "\n\tUsages :", "\n\t\thwconf template - creates a template file called \"HWtemplate.txt\"",
                           "\n\t\thwconf template <filename> - creates a template file called <filename>",
                           "\n\t\thwconf load - load and display current KALMIRA Hardware configuration",
                           "\n\t\thwconf load <filename> - load and display current KALMIRA Hardware configuration, and saves into <filename>",
                           "\n\t\thwconf store <filename> - load and display Hardware configuration from <filename>, and stores into KALMIRA if valid",
                           kHelpNotes, kHelpBasePath, "\n"});
        return true;
    }
    // hwconf has no slot: load needs no more words, and store needs the file word.
    const Sub sub = subCommand(kind.handler, args, 0, 1);
    if (sub == Sub::Invalid)
        return false;
    param_list_t set;
    init_hwconf_params(&set);
    if (sub == Sub::Template)
        return writeTemplate(kind, args, &set);

    SetExchange x;
    x.load = sub == Sub::Load;
    x.name = args.size() > 1 ? args[1] : std::string();
    x.readCommand = "$HWCONFread;";
    // The hardware answer's parameters follow a ":" rather than a ",", and commandWord still
    // yields "$HWCONFread".
    x.readPrefix = "$HWCONFread:";
    x.tagFirst = true;
    x.parseError = "\tError when processing KALMIRA response. Maybe it does not have a valid hardware configuration. Abort !\n";
    x.loadTitle = "Loaded KALMIRA Hardware Configuration";
    x.storeTitle = "Hardware Configuration loaded from ";
    x.question = "Store these parameters into KALMIRA ?";
    x.storePrefix = "$HWCONFset:";
    return exchangeSet(kind, &set, x);
}

bool timetable_function(std::vector<std::string>& args)
{
    static const char* const fn = "timetable_function";
    if (args.empty() || shell_wants_help(args)) {
        shell_print_lines({"\n[TIMETABLE]: timetable command help",
                           "\n\tDescription : Manage KALMIRA time programming configuration", "\n\tUsages :",
                           "\n\t\ttimetable template - creates a template Timetable file called \"Timetable_template.txt\"",
                           "\n\t\ttimetable template <filename> - creates a template Timetable file called <filename>",
                           "\n\t\ttimetable load - load and display KALMIRA current Timetable",
                           "\n\t\ttimetable load <filename> - load and display KALMIRA current Timetable, and saves into <filename>",
                           "\n\t\ttimetable store <filename> - load and display the Timetable from <filename>, and stores into KALMIRA if valid",
                           kHelpNotes, kHelpBasePath, "\n"});
        return true;
    }
    const Sub sub = subCommand(fn, args, 0, 1);
    if (sub == Sub::Invalid)
        return false;
    const bool isTemplate = sub == Sub::Template;
    // Only template has a default name; load without a file word leaves name and path empty and
    // only prints.
    const std::string name = args.size() > 1 ? args[1] : (isTemplate ? "Timetable_template.txt" : std::string());
    const std::string path = name.empty() ? std::string() : shell_local_path(fn, kFolder, name);
    // Refused names stop here, before any file is written or the instrument is touched.
    if (!name.empty() && path.empty())
        return false;

    if (isTemplate) {
        const std::string text = timetableTemplate();
        QString why;
        // SafeFile::Write reports its reason through why; decodeName turns the local 8-bit path
        // into a QString.
        if (SafeFile::Write(QFile::decodeName(path.c_str()), QByteArray(text.data(), int(text.size())), &why)
            != SafeFile::Result::Ok) {
            term_print("\n[TIMETABLE]: Unable to create template file %s : %s !\n", shownPath(name).c_str(),
                       why.toLocal8Bit().constData());
            return false;
        }
        term_print("\n[TIMETABLE]: Timetable template file \"%s\" created.\n", shownPath(name).c_str());
        return true;
    }

    timetable_t table;
    if (sub == Sub::Load) {
        // The lock is taken only for load and store; template touches nothing of the instrument.
        ShellInstrument instrument(fn);
        if (!instrument)
            return false;
        su_mode(true);
        // The instrument holds at most kMaxTimePrograms: a longer run is no timetable.
        for (std::size_t i = 0; i < kMaxTimePrograms; ++i) {
            // Programs are read by index from 0, and the first answer that does not parse as
            // program i ends the table.
            send_message("$TIMEPROGread:%zu;", i);
            const std::string answer = shell_wait_answer(fn, "$TIMEPROGread");
            // A missing answer is a failure, not the end of the table.
            if (answer.empty())
                return false;
            time_program_t program;
            // The prefix carries the index, so an answer naming another index does not parse and
            // ends the loop.
            if (!get_time_program_from_string(answer, "$TIMEPROGread:" + std::to_string(i) + ",", &program))
                break;
            table.push_back(program);
        }
        if (table.empty()) {
            term_print("\n[TIMETABLE]: Error when loading KALMIRA Timetable. Maybe its Timetable is empty. Abort !\n");
            return false;
        }
        term_print("\n[TIMETABLE]: Timetable loaded from KALMIRA :\n\n");
        print_timetable(&table);
        if (name.empty())
            return true;
        if (write_timetable_to_file(path, &table, "Timetable loaded from KALMIRA")) {
            term_print("\n[TIMETABLE]: Timetable successfully saved to %s.\n", shownPath(name).c_str());
            return true;
        }
        term_print("\n[TIMETABLE]: Unable to create file %s !\n", shownPath(name).c_str());
        return false;
    }

    // get_timetable_from_file returns the number of programs, or a negative value on error.
    const int n = get_timetable_from_file(path, &table);
    if (n < 0) {
        term_print("\n[TIMETABLE]: Error when processing Timetable file. Abort !\n");
        return false;
    }
    if (n == 0) {
        term_print("\n[TIMETABLE]: Timetable file does not contain a valid Timetable (empty table). Abort !\n");
        return false;
    }
    // Too many programs, an unreadable file and an empty table are all refused before the lock is
    // tried, so nothing is sent.
    if (std::size_t(n) > kMaxTimePrograms) {
        term_print("\n[TIMETABLE]: Too much time programs in Timetable file (%d for a maximum of %zu). Abort !\n", n,
                   kMaxTimePrograms);
        return false;
    }
    ShellInstrument instrument(fn);
    if (!instrument)
        return false;
    term_print("\n[TIMETABLE]: Timetable loaded from %s :\n\n", shownPath(name).c_str());
    print_timetable(&table);
    term_print("\n[TIMETABLE]: Program this Timetable into KALMIRA ? (type yes to accept): ");
    if (shell_ask("Program this Timetable into KALMIRA ? (type yes to accept)") != "yes") {
        term_print("\t\tTimetable discarded.\n");
        return true;
    }
    // program_timetable reports failure by throwing a std::exception, whose message is printed.
    try {
        program_timetable(&table);
    } catch (const std::exception& e) {
        term_print("\t\t%s\n", e.what());
        return false;
    }
    term_print("\t\tTimetable successfully programmed.\n");
    return true;
}
