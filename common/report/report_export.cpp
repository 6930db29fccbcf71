/*
 * Produces the two exports of a usage report. BuildReportCsv assembles quoted CSV text, which
 * WriteFileBytes writes atomically over the target. WriteReportWorkbook reserves a fresh temporary
 * name in the target's folder and lets libxlsxwriter fill it. It renames that file over the target
 * only after the workbook has closed without error. Both exports share ReportTitle, which formats
 * the range through ReportDateText; CellText cleans each workbook string and DisplayWidth sizes
 * the columns.
 */
#include "report_export.h"

#include <fcntl.h>
#include <locale.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <xlsxwriter.h>

#include "durable_file.h"
#include "report_table.h"

namespace quorin {

namespace {

// Every value is quoted and each '"' inside it is doubled. A value that starts with a formula
// character gets an apostrophe inside the quotes, so =1"2 becomes "'=1""2".
std::string CsvValue(const std::string& value) {
  std::string out = "\"";
  if (!value.empty() && std::strchr("=+-@\t\r", value[0])) out += '\'';
  for (char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// Fields are joined by commas with no spaces, and n is taken as given, so the caller decides how
// many fields a line has.
void AppendCsvLine(std::string& out, const std::string* values, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (i) out += ',';
    out += CsvValue(values[i]);
  }
  out += "\r\n";
}

// Workbook text must be well-formed UTF-8 of characters XML allows, and not
// longer than a cell takes; anything else becomes U+FFFD.
std::string CellText(const std::string& text) {
  static const char kReplacement[] = "\xEF\xBF\xBD";
  std::string out;
  size_t chars = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + text.size();
  // Stops after 32767 characters, the cell limit; a replacement counts as one character.
  while (p < end && chars < 32767) {
    unsigned char c = *p;
    // Length from the lead byte: 0xxxxxxx gives 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4. A stray
    // continuation byte or a byte of 0xF8 and above gives 0 and is replaced on its own.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    uint32_t cp = 0;
    bool ok = len > 0 && static_cast<size_t>(end - p) >= len;
    if (ok) {
      // The mask keeps the lead byte's payload: 0x7F >> 2 = 0x1F for two bytes. Example: C3 A9
      // gives (0x03 << 6) | 0x29 = 0xE9.
      cp = len == 1 ? c : c & (0x7F >> len);
      for (size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) ok = false;
        cp = (cp << 6) | (p[i] & 0x3F);
      }
    }
    static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    // kMin rejects overlong forms, such as C0 80 decoding to 0. Surrogates, values above U+10FFFF
    // and U+FFFE and U+FFFF are refused. Controls other than tab, LF and CR are refused too, since
    // XML does not allow them.
    if (ok) ok = cp >= kMin[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF) &&
                 (cp >= 0x20 || cp == 0x9 || cp == 0xA || cp == 0xD) && cp != 0xFFFE && cp != 0xFFFF;
    if (ok) {
      out.append(reinterpret_cast<const char*>(p), len);
      p += len;
    } else {
      out += kReplacement;
      // A bad sequence with a valid lead byte is skipped by its claimed length, so one replacement
      // may stand for up to four bytes.
      p += len ? len : 1;
    }
    ++chars;
  }
  return out;
}

// Width in character cells: East Asian characters take two.
double DisplayWidth(const std::string& text) {
  double width = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size();) {
    unsigned char c = p[i];
    if (c < 0x80) {
      width += 1;
      ++i;
    } else {
      // Counts without decoding: two-byte forms are width 1, three- and four-byte forms width 2,
      // so "é" counts 1 and a Hangul syllable 2.
      size_t len = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 4;
      width += len >= 3 ? 2 : 1;
      i += len;
    }
  }
  return width;
}

// Width of a column fitted to bold text in an 11-point serif face.
double FittedWidth(const std::string& text) { return DisplayWidth(text) * 1.2 + 2; }

// "a.xlsx" gives ".", "/a.xlsx" gives "/", and "out/a.xlsx" gives "out".
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

// Tries the full default locale, then only its time part, then the C locale. The date still comes
// out when the user's locale is not installed, and it is empty only if all three fail.
std::string ReportDateText(std::time_t t) {
  locale_t loc = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
  if (!loc) loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
  if (!loc) loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  struct tm tmv {};
  localtime_r(&t, &tmv);
  char buf[128] = "";
  if (loc) {
    strftime_l(buf, sizeof buf, "%x", &tmv, loc);
    freelocale(loc);
  }
  return buf;
}

std::string ReportTitle(std::time_t from, std::time_t to, const std::string& asOn,
                        const std::string& fromTo) {
  std::string a = ReportDateText(from), b = ReportDateText(to);
  // Dates are compared as text, so a one-day range, or two days the locale prints alike, gets the
  // single-date title.
  if (strcasecmp(a.c_str(), b.c_str()) == 0) return FormatWithTexts(asOn, {a});
  return FormatWithTexts(fromTo, {a, b});
}

std::string BuildReportCsv(const ReportExport& report, const ReportTexts& texts) {
  std::string out;
  std::string title = ReportTitle(report.from, report.to, texts.titleAsOn, texts.titleFromTo);
  AppendCsvLine(out, &title, 1);
  // The headings take the first five of the six columns, leaving out the percentage.
  AppendCsvLine(out, texts.columns.data(), 5);
  for (const ReportExportRow& row : report.rows) AppendCsvLine(out, row.data(), row.size());
  return out;
}

namespace {

// A failed export: the system's reason `text` in the status.
ExportStatus ExportFailed(int code, const std::string& text) {
  return ExportStatus(Status::Error(code, text));
}

}  // namespace

const ExportStatus ExportStatus::Ok{Status::Ok()};
const ExportStatus ExportStatus::CannotWrite{Status::Error(EIO, "The file cannot be written")};

ExportStatus WriteFileBytes(const std::string& path, const std::string& bytes) {
  // 0666, less the umask, is the mode of a new file; the message is the system's text for the code
  // and does not name the file.
  Status written = WriteFileAtomically(path, bytes, nullptr, 0666);
  if (!written.ok()) return ExportFailed(written.code(), std::strerror(written.code()));
  return ExportStatus::Ok;
}

ExportStatus WriteReportWorkbook(const std::string& path, const ReportExport& report) {
  const std::string folder = FolderOf(path);
  // A fresh name beside the target, created with the permissions a plain
  // create gives (the umask applies), which the library then fills.
  std::string temp;
  int fd = -1;
  // O_EXCL with O_NOFOLLOW refuses any existing name or link. Up to 100 names, differing by
  // attempt number and a random value, are tried. Any error other than EEXIST ends the search at
  // once.
  for (unsigned attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, "/.report-%ld-%u-%u.xlsx", static_cast<long>(getpid()), attempt,
                  static_cast<unsigned>(std::rand()));
    temp = folder + name;
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return ExportFailed(errno, std::strerror(errno));
  // Only the name is reserved here; the library opens and writes the file itself.
  close(fd);

  lxw_workbook_options options{};
  // The library's scratch files also go beside the target; folder outlives wb, which is freed by
  // workbook_close.
  options.tmpdir = const_cast<char*>(folder.c_str());
  lxw_workbook* wb = workbook_new_opt(temp.c_str(), &options);
  if (!wb) {
    unlink(temp.c_str());
    return ExportFailed(EIO, "the workbook cannot be created");
  }
  const std::string title = ReportTitle(report.from, report.to, kWorkbookTitleAsOn, kWorkbookTitleFromTo);
  std::string titleCell = CellText(title);
  lxw_doc_properties props{};
  props.title = titleCell.data();
  // The report's end, not the clock, so exporting one report twice gives the same bytes.
  props.created = report.to;
  workbook_set_properties(wb, &props);

  lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
  lxw_format* titleFormat = workbook_add_format(wb);
  format_set_font_name(titleFormat, "Book Antiqua");
  format_set_bold(titleFormat);
  format_set_italic(titleFormat);
  format_set_rotation(titleFormat, 0);
  lxw_format* headFormat = workbook_add_format(wb);
  format_set_font_name(headFormat, "Book Antiqua");
  format_set_bold(headFormat);
  format_set_rotation(headFormat, 0);
  format_set_pattern(headFormat, LXW_PATTERN_SOLID);
  // Packs red 252, green 203 and blue 180 as 0xFCCBB4.
  format_set_bg_color(headFormat, (252 << 16) | (203 << 8) | 180);

  // A failed allocation above, or the first failed write below, stops all further writing, but the
  // workbook is still closed.
  bool ok = ws && titleFormat && headFormat;
  // Row 0 from A to J takes the title format; only B1 holds the title, the other cells are
  // formatted blanks.
  for (lxw_col_t c = 0; ok && c < 10; ++c) {
    lxw_error e = c == 1 ? worksheet_write_string(ws, 0, c, titleCell.c_str(), titleFormat)
                         : worksheet_write_blank(ws, 0, c, titleFormat);
    ok = e == LXW_NO_ERROR;
  }
  for (lxw_col_t c = 0; ok && c < 5; ++c) {
    ok = worksheet_write_string(ws, 1, c, kWorkbookHeadings[c], headFormat) == LXW_NO_ERROR;
    double width = FittedWidth(kWorkbookHeadings[c]);
    // Column B also fits the title so that B1 shows whole: a 30-character title gives 30 * 1.2 + 2
    // = 38.
    if (c == 1) width = std::max(width, FittedWidth(titleCell));
    if (ok) ok = worksheet_set_column(ws, c, c, width, nullptr) == LXW_NO_ERROR;
  }
  for (size_t r = 0; ok && r < report.rows.size(); ++r) {
    for (lxw_col_t c = 0; ok && c < 5; ++c) {
      // Data rows begin at index 2, the sheet's row 3, each cell cleaned and written as text.
      std::string text = CellText(report.rows[r][c]);
      ok = worksheet_write_string(ws, static_cast<lxw_row_t>(r + 2), c, text.c_str(), nullptr) ==
           LXW_NO_ERROR;
    }
  }
  // Closing writes and frees the workbook whether or not a cell failed; the temporary file is
  // removed on any failure.
  lxw_error closed = workbook_close(wb);
  if (!ok || closed != LXW_NO_ERROR) {
    unlink(temp.c_str());
    return ExportFailed(EIO, ok ? lxw_strerror(closed) : "a cell cannot be written");
  }
  // The temporary file sits in the target's folder, so rename replaces path in one step; errno is
  // saved before unlink can change it.
  if (rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    unlink(temp.c_str());
    return ExportFailed(err, std::strerror(err));
  }
  return ExportStatus::Ok;
}

}  // namespace quorin
