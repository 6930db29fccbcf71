// The texts of the usage report's filter and totals panels in English and
// Korean, for the dialog table of string_table.h.
#pragma once

#include "string_table.h"

namespace quorin {

// The text of DialogTextId(template, control) for templates 133 and 135, or
// nullptr.
const char* FindReportDialogText(UiLanguage language, int dialogTextId);

}  // namespace quorin
