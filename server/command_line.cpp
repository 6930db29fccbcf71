#include "command_line.h"

#include <strings.h>

namespace {
struct ActionWord {
  const char* word;
  CommandAction action;
};
constexpr ActionWord kActionWords[] = {
    {"install", CommandAction::Install},
    {"remove", CommandAction::Remove},
    {"start", CommandAction::Start},
    {"debug", CommandAction::Debug},
};
}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  if (argc < 2 || argv[1] == nullptr) return line;
  const char* arg = argv[1];
  if (arg[0] != '-' && arg[0] != '/') return line;
  line.option = arg;
  line.action = CommandAction::UnknownOption;
  for (const ActionWord& w : kActionWords) {
    if (strcasecmp(arg + 1, w.word) == 0) {
      line.action = w.action;
      break;
    }
  }
  if (line.action == CommandAction::Debug && argc > 2) line.seats = argv[2];
  return line;
}

void PrintUsage(std::ostream& out) {
  out << kServiceName << " -install          to install the service\n"
      << kServiceName << " -remove           to remove the service\n"
      << kServiceName << " -debug <params>   to run as a console app for debugging\n"
      << "\nStartServiceCtrlDispatcher being called.\n"
      << "This may take several seconds.  Please wait.\n";
}
