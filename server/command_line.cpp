/*
 * Turns the program's arguments into a CommandLine and prints the two help texts. Only the first
 * argument is parsed, and only if it begins with '-' or '/'. The three long options are tried
 * first and must match exactly. Otherwise the text after the prefix character is compared with the
 * action words without regard to case, and an option that matches none is kept as typed with
 * UnknownOption. The seat count is read only after debug.
 */
#include "command_line.h"

#include <strings.h>

#include <cstring>

namespace quorin {

namespace {
// Pairs a spelling with its action; the action words are written without their prefix character.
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
  // No argument, or a null one, leaves the default: Dispatch with an empty option.
  if (argc < 2 || argv[1] == nullptr) return line;
  const char* arg = argv[1];
  // A first argument such as "install" without a prefix is not an option, so the result is still
  // Dispatch.
  if (arg[0] != '-' && arg[0] != '/') return line;
  static constexpr ActionWord kLongOptions[] = {
      {"--help", CommandAction::Help},
      {"--version", CommandAction::Version},
      {"--ensure-firewall", CommandAction::EnsureFirewall},
  };
  // Matched with case, so "--HELP" falls through and, since "-HELP" is no action word, becomes
  // UnknownOption.
  for (const ActionWord& w : kLongOptions) {
    if (std::strcmp(arg, w.word) == 0) {
      line.option = arg;
      line.action = w.action;
      return line;
    }
  }
  line.option = arg;
  line.action = CommandAction::UnknownOption;
  for (const ActionWord& w : kActionWords) {
    // Skipping one character lets "/Install" and "-INSTALL" both give Install, while "--install"
    // compares "-install" and stays UnknownOption.
    if (strcasecmp(arg + 1, w.word) == 0) {
      line.action = w.action;
      break;
    }
  }
  // The pointer refers into argv and lives as long as argv does; any other action ignores
  // arguments after the first.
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

void PrintHelp(std::ostream& out) {
  out << "Usage: SeatWarden [-install | -remove | -start | -debug [SEATS]]\n"
         "       SeatWarden --help | --version\n"
         "\n"
         "The Quorin network seat server: lends seats of the Quorin CAD program to the\n"
         "workstations of the network on TCP port 41583 and logs every session.\n"
         "\n"
#ifdef _WIN32
         "  -install     register the Windows service " << kServiceName << " (automatic start,\n"
         "               after Netman), its registry values and the Logs folder\n"
#else
         "  -install     register and enable the systemd service " << kServiceName << "\n"
#endif
         "  -remove      stop the service and remove it\n"
         "  -start       start the service and wait until it runs\n"
#ifdef _WIN32
         "  -debug [N]   serve in this console with N seats (else the registry's\n"
         "               HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorin\\SeatWarden\\Seats, else 10)\n"
         "               until Ctrl+C\n"
#else
         "  -debug [N]   serve in this console with N seats (else Seats= of\n"
         "               seatwarden.conf, else 10) until Ctrl+C\n"
#endif
         "  --help       show this text\n"
         "  --version    show the program's version\n"
#ifdef _WIN32
         "Without an option the program runs as the service (started by the Service\n"
         "Control Manager).\n"
#else
         "Without an option the program runs as the service (under systemd).\n"
#endif
         "Options may begin with '-' or '/' and are matched without regard to case.\n"
         "\n"
         "Exit status: 0 on success, 1 when the action failed, 2 for a refused seat count.\n"
#ifdef _WIN32
         "Day logs go to the Logs folder beside the program (QUORIN_LOG_DIR, if set), the\n"
         "diagnostic log to %SystemDrive%\\QuorinSeatWardenLog.txt.\n";
#else
         "Environment: QUORIN_CONFIG_DIR (settings), QUORIN_LOG_DIR (daily XML logs).\n"
         "See SeatWarden(8).\n";
#endif
}

}  // namespace quorin
