// The platform of the system the tool is built for, for main() and the
// benchmark: the POSIX one on Linux and its kin, the Win32 one on Windows.
// The build compiles one host's file set (posix_* or win32_*), and with it
// one definition of these two functions.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace orbcull::platform {

// The command-line arguments after the program name, as the host gives
// them: argv on POSIX; on Windows the process's wide command line, split as
// CommandLineToArgvW splits it (argv there is in the ANSI code page and
// loses every letter that page lacks).
std::vector<std::string> HostArguments(int argc, char** argv);

// Prepares the process for a run (standard handles, the break key) and
// gives the host's platform. Call it once, first thing after taking the
// arguments.
std::unique_ptr<Platform> MakeHostPlatform();

// Makes an interrupt end the process with 128 plus the signal's number,
// after removing the file named by RemoveOnInterrupt: SIGINT, SIGTERM and
// SIGHUP on POSIX (one the caller ignores stays ignored); on Windows
// Ctrl-C and Ctrl-Break as SIGINT (130), closing the console as SIGHUP
// (129), a log-off or shut-down as SIGTERM (143). Call it after
// MakeHostPlatform, in place of its break key.
void EndOnInterrupt();

}  // namespace orbcull::platform
