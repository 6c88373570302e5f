// StartSimulation and the run of one simulator process.
#pragma once
#include <string>
#include <vector>

#include "oro_types.h"

extern "C" ORO_EXPORT int StartSimulation(void* instance, void* parent_window, char* command_line,
                                          const char* module_path);

// Splits a command line in place into its arguments (quotes, blanks; the
// ending character of each becomes a zero byte; arguments of fewer than two
// characters are skipped).
std::vector<char*> SimSplitArguments(char* text);
// Parses the arguments into the settings and loads the modules they name.
void SimParseArguments(char* text);
// The whole command-line step of the start: settings, modules, prompt,
// header chain and load-order check.
void SimParseCommandLine(char* text);

// The flash image file for an OS build at module_path, in the directory
// cwd: "FS" over the first two characters of the build's file name, the
// extension replaced by ".dmp"; "FileSys.dmp" without a module path. False
// when the resulting path would be too long.
bool SimImageFileName(const char* module_path, const std::string& cwd, std::string* out);

// A "Pager Error" warning box.
void SimWarningBox(const char* text);

// The module handle StartSimulation was given.
void* SimInstance();
