// The diagnostic text log shared by SeatWarden and QuorinWatch.
//
// One file per machine, "QuorinSeatWardenLog.txt": in $SystemDrive when that
// variable is set and not empty, else in the folder fixed at build time
// (/var/log/quorin for an installed system, run/log in the checkout for a
// developer's build; created when missing). Each WriteLog call appends exactly one line
// "[YYYY-MM-DD hh:mm:ss] text\r\n" with CR and LF in the text escaped as
// "\r" and "\n". Lines are appended with O_APPEND in a single write, so
// concurrent writers (threads or both programs) never lose a line. The file
// is opened only as a regular file, never through a symbolic link or as a
// FIFO; past 8 MiB it is rotated ("<name>.1" to ".3" keep the older lines).
#pragma once

#include <cstddef>
#include <string>

namespace quorin {

// The longest text a line keeps, so that a hostile text (a command-line
// option, say) cannot grow the file without limit in one call; a longer one
// is cut and ends in "...".
inline constexpr size_t kMaxLogText = 16384;

// Path of the diagnostic log file in force now.
std::string GetDiagLogPath();

// Appends one time-stamped line. Never throws and reports nothing. While a
// ration is set, a line beyond it is only counted.
void WriteLog(const std::string& text);

// A failure met at every event (a full disk, no descriptors left) would
// write its lines as often as requests come. A process that sets a ration
// (the seat server does) writes at most `perMinute` lines a minute through
// WriteLog; the rest are counted, and one line then says how many were held
// back. 0, the default, writes every line. A count held back under the
// ration in force is written first.
void SetLogRation(unsigned perMinute);
// Writes the summary of a minute that has ended (the server calls it about
// once a second, and as it stops).
void FlushLogRation();
// WriteLog outside the ration: for lines rationed already (per peer) and the
// few that mark the service's life.
void WriteLogUnrationed(const std::string& text);

// The line WriteLog would append for `text` at the given local time parts
// (exposed for tests).
std::string FormatLogLine(const std::string& text, int year, int month, int day, int hour,
                          int minute, int second);

// Version of the executable at `path` as "%d.%d.%d.%d". Linux executables carry
// no version resource, so this answers for the running program's own file
// only (the version is fixed at build time); false for any other path.
bool GetVersionText(const std::string& path, std::string& text);

// The running program's version as "%d.%d.%d.%d".
bool GetProgramVersion(std::string& text);

}  // namespace quorin
