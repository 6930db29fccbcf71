// The texts of the usage report's filter and totals panels in English and
// Korean, for the dialog table of string_table.h, and the report's own texts
// as the console loads them.
#pragma once

#include "report_texts.h"
#include "string_table.h"

namespace quorin {

// The text of DialogTextId(template, control) for templates 133 and 135, or
// nullptr.
const char* FindReportDialogText(UiLanguage language, int dialogTextId);

// The usage report's texts (column headings, usage text, CSV titles) in the
// console's language, as its string table gives them.
ReportTexts LoadReportTexts();

}  // namespace quorin
