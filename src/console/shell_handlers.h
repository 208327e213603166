#pragma once

#include <string>
#include <vector>

// The handlers of the shell's commands (help is in shell.h). Each prints its
// detailed help when its first word is "help", ignores words beyond those it
// uses, and returns false after printing an error.

// Mode, clock and data.
bool SU_function(std::vector<std::string>& args);
bool USER_function(std::vector<std::string>& args);
bool PU_function(std::vector<std::string>& args);
bool pt_function(std::vector<std::string>& args);
bool reboot_function(std::vector<std::string>& args);
bool clear_function(std::vector<std::string>& args);
bool datareq_function(std::vector<std::string>& args);
bool rtcsync_function(std::vector<std::string>& args);

// Configurations between the instrument, files of "configurator/" and the terminal.
bool acqconf_function(std::vector<std::string>& args);
bool hwconf_function(std::vector<std::string>& args);
bool timetable_function(std::vector<std::string>& args);

// Files of the instrument's storage card, downloaded below "filemanager/".
bool getfile_function(std::vector<std::string>& args);
bool sdlist_function(std::vector<std::string>& args);
bool sddump_function(std::vector<std::string>& args);
bool sdformat_function(std::vector<std::string>& args);

// Downloads one instrument file into "filemanager/" + path over the open
// socket, asking for it with the host's address, port and MAC text.
bool getfile(const std::string& path, const std::string& host_ip, int port, const std::string& mac);
// Makes the folders "filemanager/" + path needs: 2 when it already exists,
// 1 when the folders are there, 0 on failure (also for a refused name).
int create_path(const std::string& path, bool is_file);
