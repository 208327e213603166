// The shell's file commands: getfile, sdlist and sddump download files of
// the instrument's storage card over the UDP channel into "filemanager/";
// sdformat formats the card.
#include "console/shell_handlers.h"

#include "console/ShellInstrument.h"
#include "console/shell_prompt.h"
#include "console/shell_support.h"
#include "core/QMobelApplication.h"
#include "core/SafeFile.h"
#include "instrument/EthFileReceiver.h"
#include "instrument/EthHeader.h"
#include "instrument/EthInterfaces.h"
#include "instrument/InterfaceCameraDownload.h"
#include "instrument/comm.h"
#include "instrument/eth.h"
#include "instrument/modes.h"
#include "instrument/params.h"
#include "instrument/term.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {

// Instrument files land below this folder, and the instrument's root maps to it.
const char* const kFolder = "filemanager";

// Help lines getfile, sdlist and sddump share.
const char* const kHelpAddress =
    "\n\t\t<IP_address> - manually sets the host IP address, use 'auto' for automatic detection. Default value is auto";
const char* const kHelpPort = "\n\t\t<UDP_port> - the UDP port number, in decimal notation, for the Ethernet socket. "
                              "Default value is 49152 (0xC000h)";
const char* const kHelpAutomaticAddress = "\n\t\tAutomatic IP detection may fail if host system has several IP's. "
                                          "The detected IP is displayed for verification";
// 49152 is 0xC000, the port the help text names.
constexpr int kDefaultPort = 49152;
// Passed to init_eth_socket for a command's own socket: 8388608 bytes (8 MiB) and 2000 ms.
constexpr int kReceiveBuffer = 8388608;
constexpr int kReceiveTimeoutMs = 2000;
// The console reads every data datagram into at most this many bytes.
constexpr int kConsoleDatagram = 1024;
// One-try reads for the card's file list to be rebuilt, and for the card to
// be formatted (as the main window's format waits).
constexpr int kTreeUpdateReads = 2000;
constexpr int kFormatReads = 500;

// The local path of an instrument file: the instrument's root is
// "filemanager/" (a leading "/" is the instrument's, not the computer's).
std::string localPath(const char* handler, const std::string& path)
{
    // Example: "/DATA/a.bin" becomes "DATA/a.bin", which shell_local_path resolves under
    // filemanager/; an empty result means the name was refused.
    const std::string name = !path.empty() && path[0] == '/' ? path.substr(1) : path;
    return shell_local_path(handler, kFolder, name);
}

// An instrument path a command may carry and the computer may write below
// "filemanager/"; false with an [ERROR] line.
bool acceptedPath(const char* handler, const std::string& path)
{
    // The path is checked twice: as text that may go into a $PU:filedump command, and as a local
    // path shell_local_path accepts.
    if (path.empty() || !param_string_allowed(path)) {
        term_print("\n[ERROR]: (%s) Refused file name \"%s\" : it cannot be sent to KALMIRA !\n", handler,
                   path.c_str());
        return false;
    }
    return !localPath(handler, path).empty();
}

// The socket of one file command. Without an address or a port word it is
// the application's own (opened once, never closed here); a command naming
// another address or port gets a socket of its own for its length, and the
// application's stays as it was.
class ShellSocket {
public:
    // On an early return while the command's own socket is still marked, the saved application
    // socket state is restored.
    ~ShellSocket()
    {
        if (own)
            eth_restore_socket(saved);
    }

    // Network preparation: the processing unit, its Ethernet link and the socket.
    bool Prepare(const char* tag, const std::vector<std::string>& words, std::size_t first, bool lineFeed)
    {
        // The processing unit is started first; if that fails, nothing is opened.
        if (!shell_start_processing_unit(tag, true))
            return false;
        term_print("\n%s: Initializing Ethernet UDP socket...", tag);
        // Words from first on are the optional address and port: getfile and sddump pass 1 (after
        // their file word), and sdlist passes 0.
        const bool named = words.size() > first;
        const std::string word = named ? words[first] : std::string("auto");
        // The port is read only when an address word precedes it, and it is cut to 16 bits:
        // "70000" gives 70000 & 0xFFFF = 4464, and a non-number gives 0.
        const int wantedPort = words.size() > first + 1 ? (std::atoi(words[first + 1].c_str()) & 0xFFFF) : kDefaultPort;
        int rc = 0;
        try {
            // Without an address word, InterfaceCamera::InitEthernet is used; an exception from
            // either path is printed as a failure.
            rc = named ? Open(word, wantedPort) : InterfaceCamera::InitEthernet();
        } catch (const std::exception& e) {
            term_print("Failed : %s !\n", e.what());
            return false;
        }
        if (rc != 0) {
            term_print("Failed with error %d !\n", rc);
            return false;
        }
        // On the application's socket, its address, port and MAC are copied so getfile can name
        // them in its request; on an own socket, Open has already set ip and port.
        if (!own) {
            ip = InterfaceCamera::HostIP;
            port = InterfaceCamera::UdpPort;
            mac = InterfaceCamera::HostMAC;
        }
        // %#4X prints the port in hex with a 0X prefix, so 49152 shows as 0XC000; lineFeed only
        // decides whether the line ends here.
        term_print(lineFeed ? "Done! IP = %s, Port = %#4X, MAC = %s\n" : "Done! IP = %s, Port = %#4X, MAC = %s",
                   ip.c_str(), unsigned(port), mac.c_str());
        return true;
    }

    // Closes a socket of the command's own; the application's stays open.
    int Close()
    {
        // The application's socket is never closed here, and 0 means nothing failed.
        if (!own)
            return 0;
        // own is cleared before closing so the destructor does not restore the saved state a
        // second time.
        own = false;
        const int rc = close_eth_socket();
        eth_restore_socket(saved);
        return rc;
    }

    std::string ip;
    int port = 0;
    std::string mac = "FF.FF.FF.FF.FF.FF";

private:
    // The address and port named: the application's socket when it is open
    // on them, else one of the command's own.
    int Open(const std::string& address, int wantedPort)
    {
        ip = address;
        // "auto" takes the address of the interface EthInterfaces::ChooseAuto picks with
        // eth_subnet_prefix; when none is chosen, ip stays "auto".
        if (ip == "auto") {
            const std::vector<EthInterface> list = EthInterfaces::List();
            if (const EthInterface* chosen = EthInterfaces::ChooseAuto(list, eth_subnet_prefix))
                ip = chosen->address;
        }
        // If the application's socket is ready and open on the same address and port, that socket
        // is used and nothing is set aside.
        if (InterfaceCamera::EthernetReady && is_eth_socket_open() && ip == InterfaceCamera::HostIP
            && wantedPort == InterfaceCamera::UdpPort)
            return 0;
        // The application's socket state is saved before own is set, so Close and the destructor
        // always have a state to restore.
        saved = eth_set_socket_aside();
        own = true;
        port = wantedPort;
        return init_eth_socket(ip, port, mac, kReceiveBuffer, kReceiveTimeoutMs);
    }

    bool own = false;
    eth_socket_state_t saved;
};

// closeFailed is a printf format that takes the return code.
void closeSocket(ShellSocket& socket, const char* closeFailed)
{
    const int rc = socket.Close();
    if (rc != 0)
        term_print(closeFailed, rc);
}

// Maps the file-system code of the $PU:makefs answer to a name; any other code shows as UNKNOWN.
const char* fileSystemName(int code)
{
    switch (code) {
    case 1: return "FAT12";
    case 2: return "FAT16";
    case 3: return "FAT32";
    case 4: return "EXFAT";
    default: return "UNKNOWN";
    }
}

} // namespace

// Returns 0 when the path is refused or the folder cannot be made, 2 when the local file or folder
// already exists (nothing is made), and 1 when the folder is ready. With is_file, the parent
// folder of the path is the one made.
int create_path(const std::string& path, bool is_file)
{
    const std::string local = localPath("create_path", path);
    if (local.empty())
        return 0;
    const QString target = QFile::decodeName(local.c_str());
    if (QFileInfo::exists(target))
        return 2;
    const QString folder = is_file ? QFileInfo(target).absolutePath() : target;
    return QDir().mkpath(folder) ? 1 : 0;
}

bool getfile(const std::string& path, const std::string& host_ip, int port, const std::string& mac)
{
    const std::string local = localPath("getfile", path);
    // The local path is resolved first; the data is written to it only after a complete download.
    if (local.empty())
        return false;
    // The request cannot go out on a line that never went quiet: no header
    // would come, and three attempts would wait for nothing.
    if (comm_line_cut()) {
        term_print("\n[WARNING]: (%s) %s transfer failed !\n", "getfile", path.c_str());
        return false;
    }
    // The cursor is hidden for the progress display, and each return below shows it again with
    // \033[?25h; any new return must do the same.
    term_print("\033[?25l");

    EthFileReceiver::Options options;
    options.maxDatagram = kConsoleDatagram;
    options.reportFailure = false;
    // An answer owed that does not come in time is dropped by restarting the
    // unit, as the application does; the operator reads what is waited for.
    options.restart = InterfaceCamera::RestartUnit;
    options.tell = [](const std::string& step) { term_print("\n[INFO]: (%s) %s ...\n", "getfile", step.c_str()); };
    int32_t announced = 0;
    // The announced size is kept for the allocation-failure warning; the size line ends in four
    // blanks, which gives the progress figures room.
    options.header = [&](const EthHeader& header) {
        announced = header.size;
        term_print("( %d bytes ) :    ", header.size);
    };
    // Each update backs over the last three characters with \b\b\b. Example: 512 of 2048 bytes
    // prints 25%, with the product taken in 64 bits so large sizes cannot overflow; a count of 0
    // shows 100%.
    options.progress = [](int received, int count) {
        if (count == 0)
            term_print("\b\b\b100%%");
        else if (received > 0)
            term_print("\b\b\b%02d%%", int(int64_t(received) * 100 / count));
    };
    std::string data;
    const EthFileReceiver::Outcome outcome = EthFileReceiver::Receive(
        path,
        [&] {
            // The request names the file, the host address, the port cut to 16 bits and the MAC;
            // the lambda's result tells Receive whether the request went out.
            const bool sent = send_message("$PU:filedump,%s,%s,%d,%s;", path.c_str(), host_ip.c_str(), port & 0xFFFF, mac.c_str());
            purge_comm(false);
            // \r\033[2K returns to the start of the line and erases it before the download line is
            // printed.
            term_print("\r\033[2K");
            term_print("\tDownloading file %s ", path.c_str());
            return sent;
        },
        [](const std::string& report) { term_print("%s", report.c_str()); }, data, options);

    if (outcome == EthFileReceiver::Outcome::Ok) {
        // A file that cannot be written whole leaves nothing under its name,
        // so a later sddump asks for it again.
        QString error;
        const QByteArray bytes(data.data(), int(data.size()));
        if (SafeFile::Write(QFile::decodeName(local.c_str()), bytes, &error) == SafeFile::Result::Ok) {
            term_print("\033[?25h");
            return true;
        }
        term_print("\033[?25h");
        term_print("\n[ERROR]: (%s) Unable to write %s/%s : %s !\n", "getfile", kFolder, path.c_str(),
                   error.toLatin1().constData());
        return false;
    }
    term_print("\033[?25h");
    // An allocation failure adds its own warning, with the size the header announced, before the
    // common transfer-failed line.
    if (outcome == EthFileReceiver::Outcome::AllocationFailed)
        term_print("\n[WARNING]: (%s) \nAllocation of %d bytes buffer failed. Flushing UDP reception buffer... !\n",
                   "getfile", announced);
    term_print("\n[WARNING]: (%s) %s transfer failed !\n", "getfile", path.c_str());
    term_print("\n");
    return false;
}

bool getfile_function(std::vector<std::string>& args)
{
    static const char* const fn = "getfile_function";
    if (shell_wants_help(args)) {
        shell_print_lines({"\n[GETFILE]: getfile command help", "\n\tDescription : Download a file from KALMIRA SD card",
                           "\n\tUsages :",
                           "\n\t\tgetfile <filename> - Downloads file <filename> from the KALMIRA storage. <filename> must be an absolute path",
                           "\n\t\tgetfile <filename> <IP_address> - For this usage and these hereunder, see the Optional Parameters section below",
                           "\n\t\tgetfile <filename> <IP_address> <UDP_port>", "\n\tOptional Parameters :",
                           kHelpAddress, kHelpPort,
                           "\n\tNotes :", "\n\t\tFile is downloaded into the <filemanager> folder, inside the <KalOS> folder",
                           "\n\t\tThe original file path is maintained, using <filemanager> folder as root",
                           kHelpAutomaticAddress,
                           "\n"});
        return true;
    }
    if (args.empty()) {
        term_print("\n[GETFILE]: Argument \"filename\" is missing ! EXIT !\n");
        return false;
    }
    const std::string& path = args[0];
    if (!acceptedPath(fn, path))
        return false;
    // The lock is held from here until the command returns, across socket setup, download and
    // close.
    ShellInstrument instrument(fn);
    if (!instrument)
        return false;
    ShellSocket socket;
    // Words after the file name are the optional address and port, hence first = 1.
    if (!socket.Prepare("[GETFILE]", args, 1, true))
        return false;

    bool result = false;
    // An existing local file (code 2) does not stop getfile: the file is downloaded and written
    // again, unlike in sddump.
    if (create_path(path, true) == 0) {
        term_print("\n[GETFILE]: Warning -> unable to create path for file %s, download aborted !\n", path.c_str());
    } else {
        result = getfile(path, socket.ip, socket.port, socket.mac);
        // purge_comm(true) runs after the download whatever its outcome.
        purge_comm(true);
    }
    closeSocket(socket, "\n[GETFILE]: close_eth_socket failed with code %d !\n");
    term_print("\n[GETFILE]: EXIT !\n");
    return result;
}

bool sdlist_function(std::vector<std::string>& args)
{
    static const char* const fn = "sdlist_function";
    if (shell_wants_help(args)) {
        shell_print_lines({"\n[SDLIST]: sdlist command help",
                           "\n\tDescription : Update and download the file list from KALMIRA SD card", "\n\tUsages :",
                           "\n\t\tsdlist - Ask KALMIRA to update the file 'tree.txt' (list of all files in its storage), and downloads this file",
                           "\n\t\tsdlist <IP_address> - For this usage and these hereunder, see the Optional Parameters section below",
                           "\n\t\tsdlist <IP_address> <UDP_port>", "\n\tOptional Parameters :",
                           kHelpAddress, kHelpPort,
                           "\n\tNotes :",
                           "\n\t\tThe file 'tree.txt' is downloaded into the <filemanager> folder, inside the <KalOS> folder",
                           kHelpAutomaticAddress,
                           "\n"});
        return true;
    }
    ShellInstrument instrument(fn);
    if (!instrument)
        return false;
    ShellSocket socket;
    // sdlist has no file word, so its address and port words start at 0.
    if (!socket.Prepare("[SDLIST]", args, 0, false))
        return false;

    bool result = false;
    term_print("\n[SDLIST]: Updating and recovering the file list...");
    send_message("$PU:treeupdate;");
    // Rebuilding tree.txt is allowed up to kTreeUpdateReads one-try reads.
    const std::string answer = shell_wait_answer(fn, "$PU:treeupdate", kTreeUpdateReads);
    if (answer.empty()) {
        // The no-answer line is printed.
    } else if (answer != "[PU]:$treeupdate:OK;\n") {
        term_print("Failed to update the file list ($PU:treeupdate;) !\n");
        term_print("Done !\n");
    } else {
        term_print("Done !\n");
        // tree.txt lies at the folder's root, so only the folder itself has to exist, and
        // create_path is not used.
        QDir().mkpath(QString::fromLatin1(kFolder));
        result = getfile("tree.txt", socket.ip, socket.port, socket.mac);
        purge_comm(true);
    }
    closeSocket(socket, "\n[SDLIST]: Warning -> close_eth_socket failed with code %d !\n");
    purge_comm(true);
    term_print("\n[SDLIST]: EXIT !\n");
    return result;
}

bool sddump_function(std::vector<std::string>& args)
{
    static const char* const fn = "sddump_function";
    if (shell_wants_help(args)) {
        shell_print_lines({"\n[SDDUMP]: sddump command help",
                           "\n\tDescription : Download a list of files from KALMIRA SD card", "\n\tUsages :",
                           "\n\t\tsddump - Download all files from the list in 'tree.txt' (<filemanager> folder)",
                           "\n\t\tsddump <filename> - For this usage and these hereunder, see the Optional Parameters section below",
                           "\n\t\tsddump <filename> <IP_address>", "\n\t\tsddump <filename> <IP_address> <UDP_port>",
                           "\n\tOptional Parameters :",
                           "\n\t\t<filename> - download files from the list in <filename>. Default value is 'tree.txt'",
                           kHelpAddress, kHelpPort,
                           "\n\tNotes :", "\n\t\tFiles are downloaded into the <filemanager> folder, inside the <KalOS> folder",
                           "\n\t\tThe original file paths are maintained, using <filemanager> folder as root",
                           kHelpAutomaticAddress,
                           "\n"});
        return true;
    }
    // The first word names the list file, so the address and port words start at 1.
    const std::string listName = args.empty() ? std::string("tree.txt") : args[0];
    const std::string listPath = shell_local_path(fn, kFolder, listName);
    if (listPath.empty())
        return false;
    term_print("\n[SDDUMP]: Trying to get the list of files to download from %s/%s...", kFolder, listName.c_str());
    QFile list(QFile::decodeName(listPath.c_str()));
    if (!list.open(QIODevice::ReadOnly)) {
        term_print("Failed. Maybe file does not exist.\n");
        return false;
    }
    term_print("Done!");
    // The list is read whole and the file closed before the lock is tried.
    const QList<QByteArray> lines = list.readAll().split('\n');
    list.close();

    ShellInstrument instrument(fn);
    if (!instrument)
        return false;
    ShellSocket socket;
    if (!socket.Prepare("[SDDUMP]", args, 1, false))
        return false;
    term_print("\n[SDDUMP]: Starting download...\n\n");

    bool result = true;
    // raw is a copy so that chop can change it.
    for (QByteArray raw : lines) {
        // Lists written on another system end their lines with CR LF.
        if (raw.endsWith('\r'))
            raw.chop(1);
        if (raw.isEmpty())
            continue;
        // The command holds the GUI thread: a SIGTERM would wait for the
        // whole list. The file under way has come whole; the rest waits.
        if (QMobelApplication::Terminating()) {
            term_print("\n[SDDUMP]: The program is ending, the rest of the list is not downloaded !\n");
            result = false;
            break;
        }
        const std::string path = raw.toStdString();
        // A refused entry marks the dump as failed, but the rest of the list is still downloaded.
        if (!acceptedPath(fn, path)) {
            result = false;
            continue;
        }
        // Code 2 skips files already present, so running sddump again after an interruption
        // fetches only files not yet present.
        switch (create_path(path, true)) {
        case 0:
            term_print("\n[SDDUMP]: Warning -> unable to create path for file %s, download aborted !\n", path.c_str());
            result = false;
            break;
        case 1:
            if (!getfile(path, socket.ip, socket.port, socket.mac))
                result = false;
            break;
        default:
            break; // already here
        }
    }
    purge_comm(true);
    closeSocket(socket, "\n[SDDUMP]: Warning -> close_eth_socket failed with code %d !\n");
    term_print("\n[SDDUMP]: EXIT !\n");
    return result;
}

bool sdformat_function(std::vector<std::string>& args)
{
    static const char* const fn = "sdformat_function";
    if (shell_wants_help(args)) {
        shell_print_lines({"\n[SDFORMAT]: sdformat command help", "\n\tDescription : Format KALMIRA SD card",
                           "\n\tUsages :", "\n\t\tsdformat - Ask KALMIRA to reformat its internal SD card storage",
                           "\n\tNotes :", "\n\t\tA confirmation is asked before proceeding",
                           "\n\t\tAll the SD card contents will be lost after the operation",
                           "\n\t\tThe available storage capacity after formatting is displayed for verification", "\n"});
        return true;
    }
    ShellInstrument instrument(fn);
    if (!instrument)
        return false;
    // The processing unit is started before the code is asked for, so a failed start asks nothing.
    if (!shell_start_processing_unit("[SDFORMAT]", false))
        return false;

    char code[8];
    // bounded(10000) gives 0 to 9999, and %04d pads it to four digits (42 becomes "0042"); code
    // has room for these and the terminating zero.
    std::snprintf(code, sizeof code, "%04d", int(QRandomGenerator::global()->bounded(10000)));
    term_print("\nAre you sure you want to format the SD card ? Enter code \033[92m%s\033[m to proceed : ", code);
    // The answer must equal the code exactly; anything else leaves the card untouched.
    if (shell_ask(std::string("Are you sure you want to format the SD card ? Enter code ") + code + " to proceed :")
        != code) {
        term_print("\n[SDFORMAT]: Wrong code, the SD card was not formatted.\n");
        return false;
    }

    term_print("\n[SDFORMAT]: Formatting... ");
    send_message("$PU:makefs;");
    // Formatting is allowed up to kFormatReads one-try reads.
    const std::string answer = shell_wait_answer(fn, "$PU:makefs", kFormatReads);
    if (answer.empty())
        return false;
    char status[8] = {};
    int a = 0, b = 0, c = 0, d = 0;
    // %7[^,] copies at most 7 characters up to the first comma into status. Example:
    // "[PU]:$makefs:OK,7600,7598,3,64;" gives 5 items, FAT32 and a cluster line of 32.
    const int items = std::sscanf(answer.c_str(), "[PU]:$makefs:%7[^,],%d,%d,%d,%d;", status, &a, &b, &c, &d);
    const std::string word = status;
    if (items == 5 && word == "OK") {
        term_print("Done !\n");
        term_print("\tStorage capacity in Mb : %d\n", a);
        term_print("\tFree capacity in Mb : %d\n", b);
        term_print("\tFile system type : %s\n", fileSystemName(c));
        // d is printed halved, so 64 shows as 32.
        term_print("\tCluster size in Kb : %d\n", d / 2);
        return true;
    }
    // A FAILED answer carries only the error code, read into a, so 2 items are matched.
    if (items == 2 && word == "FAILED") {
        term_print("Failed with error %d !\n", a);
        return false;
    }
    term_print("Failed with unexpected answer !\n");
    return false;
}
