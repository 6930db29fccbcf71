// Recovery of a daily log whose end was torn.
//
// The seat server extends a day's file in place, so a crash or power loss
// in the middle of a write can leave a file whose beginning is intact and
// whose last bytes are an unfinished entry. FindIntactPrefix walks the
// elements of such a text and keeps everything up to the last point that
// lies between entries (outside any element of the third level or deeper),
// then closes the elements still open there. Entries written completely are
// thus never lost; a partly written one is dropped whole.
#pragma once

#include <string>
#include <string_view>

namespace quorin {

struct IntactPrefix {
  size_t keptBytes = 0;   // length of the original text that is kept
  std::string document;   // that prefix with the missing end tags added
};

// False when no element below the root is whole: then there is nothing to
// recover and the file counts as unreadable.
bool FindIntactPrefix(std::string_view text, IntactPrefix& result);

}  // namespace quorin
