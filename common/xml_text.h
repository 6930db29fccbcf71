// Texts that may be stored in the daily XML logs.
//
// Addresses and names arrive from the network as arbitrary bytes. XML 1.0
// can carry neither invalid UTF-8 nor most control characters, and a single
// such byte would make a whole day's file unreadable for a conforming parser.
// MakeXmlSafeText replaces every such sequence with U+FFFD, so whatever a
// workstation sends, the file stays well-formed.
#pragma once

#include <string>
#include <string_view>

namespace quorin {

// The replacement written for each byte or sequence that cannot be stored.
inline constexpr std::string_view kXmlReplacement = "\xEF\xBF\xBD";  // U+FFFD

// `text` with invalid UTF-8 (stray or truncated sequences, overlong forms,
// surrogates, code points above U+10FFFF) and characters outside XML 1.0
// (C0 controls other than tab and line feed, U+FFFE, U+FFFF) replaced.
// Carriage return is replaced too: parsers turn it into a line feed, so it
// could never read back as written.
std::string MakeXmlSafeText(std::string_view text);

}  // namespace quorin
