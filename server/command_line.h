// SeatWarden's command line: the program name, optionally followed by one
// option. An option is a first argument that begins with '-' or '/'; the rest
// of it is compared with the action words without regard to case. Further
// arguments are ignored, except the seat count that may follow -debug.
// Three long options are matched exactly: --help and --version, which only
// print, and --ensure-firewall, which the service manager runs before a start.
#pragma once

#include <ostream>
#include <string>

#include "seat_service.h"

namespace quorin {

enum class CommandAction {
  Dispatch,       // no option: hand the process to the service manager
  Install,        // -install
  Remove,         // -remove
  Start,          // -start
  Debug,          // -debug [seats]
  UnknownOption,  // any other option: usage, then the dispatcher
  Help,           // --help: what the program does and how to call it
  Version,        // --version
  EnsureFirewall, // --ensure-firewall: the privileged step before a start
};

struct CommandLine {
  CommandAction action = CommandAction::Dispatch;
  std::string option;          // the option as typed ("" without one)
  const char* seats = nullptr; // -debug's seat count, when given
};

CommandLine ParseCommandLine(int argc, const char* const* argv);

// The three usage lines, then the notice that the dispatcher is called.
void PrintUsage(std::ostream& out);

// The text of --help.
void PrintHelp(std::ostream& out);

}  // namespace quorin
