/*
 * Builds the usage report's filter panel from template positions in dialog units and widens
 * controls whose texts overflow. Every control passes through one placing lambda that records it.
 * WidenToFitTexts then measures each control, runs WidenedPlaces over their rectangles and applies
 * the result. ShowResult copies the list selection and the picker dates into selectedUsers_, from_
 * and to_, which the export signals then carry. The save-file hook is a function-local static
 * shared by every panel.
 */
#include "filter_dlg.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QFontMetrics>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <utility>
#include <vector>

#include "dialog_units.h"
#include "report_ids.h"
#include "service_access.h"
#include "string_table.h"
#include "system_time.h"
#include "usage_report.h"

namespace quorin {

namespace {

// Empty until SetSaveFileHook stores a function; while empty, OnExportCsv runs a real save dialog.
CFilterDlg::SaveFileHook& SaveHook() {
  static CFilterDlg::SaveFileHook hook;
  return hook;
}

// Every caption goes through the string table under this panel's dialog id, with the English text
// passed along.
QString Text(int control, const char* english) {
  return LoadDialogText(ids::kFilterDlg, control, QString::fromUtf8(english));
}

// Controls get object names from their ids, so id 1007 gives "ctl1007".
QString ControlName(int id) { return QStringLiteral("ctl%1").arg(id); }

// Builds a local wall-clock moment field by field and converts it with FromLocalSystemTime; DateOf
// goes the other way.
std::time_t LocalMoment(const QDate& date, int hour, int minute, int second) {
  SystemTime st;
  st.year = static_cast<uint16_t>(date.year());
  st.month = static_cast<uint16_t>(date.month());
  st.day = static_cast<uint16_t>(date.day());
  st.hour = static_cast<uint16_t>(hour);
  st.minute = static_cast<uint16_t>(minute);
  st.second = static_cast<uint16_t>(second);
  return FromLocalSystemTime(st);
}

QDate DateOf(std::time_t t) {
  SystemTime st = ToLocalSystemTime(t);
  return QDate(st.year, st.month, st.day);
}

// Widens a two-digit year to four digits, so the pickers show four-digit years.
QString ShortDateFormat() {
  QString format = QLocale::system().dateFormat(QLocale::ShortFormat);
  if (!format.contains(QLatin1String("yyyy"))) format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
  return format;
}

// The width a control needs to show its whole text (a group box its
// title, a date picker the longest date with a character's room before its
// drop-down button); 0 for controls without text.
int TextRoomNeeded(const QWidget* control) {
  // A group box reports its minimum size hint, which covers its title.
  if (const auto* group = qobject_cast<const QGroupBox*>(control)) return group->minimumSizeHint().width();
  if (qobject_cast<const QDateEdit*>(control))
    return control->sizeHint().width() + control->fontMetrics().averageCharWidth();
  // Labels and buttons need their size hint. Any other control, such as the list, returns 0 and
  // keeps its template width.
  if (qobject_cast<const QLabel*>(control) || qobject_cast<const QAbstractButton*>(control))
    return control->sizeHint().width();
  return 0;
}

// Where the controls of a panel laid out from a template go when some texts
// need more room than the template gives them (a face that stands in for
// the dialog font, or the Korean texts): a control grows to its text's
// width, whatever lies to its right in the same band moves right by as much
// as the right edges to its left moved, and what a group box holds moves
// with it while the box grows around it. Everything else keeps its place.
// Pixels; `needs` holds 0 for a control without text.
std::vector<QRect> WidenedPlaces(const std::vector<QRect>& places, const std::vector<int>& needs,
                                 const std::vector<bool>& groups) {
  const size_t n = places.size();
  auto right = [&](size_t i) { return places[i].x() + places[i].width(); };
  // A group box holds a control when its template rectangle contains the control's; no control
  // holds itself.
  auto holds = [&](size_t g, size_t c) { return groups[g] && g != c && places[g].contains(places[c]); };
  // The vertical ranges must truly overlap. Touching does not count: y 0 height 10 and y 10 height
  // 10 are in different bands.
  auto sameBand = [&](size_t a, size_t b) {
    return places[a].y() < places[b].y() + places[b].height() && places[b].y() < places[a].y() + places[a].height();
  };
  std::vector<int> shift(n, 0), width(n);
  // A control never shrinks below its template width.
  for (size_t i = 0; i < n; ++i) width[i] = std::max(places[i].width(), needs[i]);
  // A group box's width once all it holds is placed; group boxes the
  // template aligns (same left and width) keep one width.
  auto settle = [&](size_t g) {
    // Scans every group box aligned with g, including g itself, and fits g around their children.
    // Example: box x 0 width 100, child x 10 width 80 grown to 120, no shifts: 10 + 120 + (100 −
    // 90) − 0 = 140, keeping the 10-pixel right margin.
    for (size_t a = 0; a < n; ++a) {
      if (!groups[a] || places[a].x() != places[g].x() || places[a].width() != places[g].width()) continue;
      for (size_t c = 0; c < n; ++c)
        if (holds(a, c))
          width[g] = std::max(width[g], places[c].x() + shift[c] + width[c] + (right(a) - right(c)) -
                                            (places[a].x() + shift[a]));
    }
  };
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  // Left to right, a group box before what it holds.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    // Ties on x put a group box first, so it is processed before the controls it holds.
    return places[a].x() != places[b].x() ? places[a].x() < places[b].x() : groups[a] && !groups[b];
  });
  for (size_t k = 0; k < n; ++k) {
    const size_t c = order[k];
    for (size_t j = 0; j < k; ++j) {
      const size_t b = order[j];
      if (holds(b, c)) {
        // A held control moves at least as far as its box.
        shift[c] = std::max(shift[c], shift[b]);
      } else if (right(b) <= places[c].x() && sameBand(b, c)) {
        if (groups[b]) settle(b);  // all it holds lies left of c, so is placed
        // A control moves right by the leftward neighbour's own shift plus its growth. Example: a
        // label at x 10 width 50 needing 80 grows by 30, so a button at x 70 in its band moves to
        // x 100.
        shift[c] = std::max(shift[c], shift[b] + width[b] - places[b].width());
      }
    }
  }
  std::vector<QRect> out;
  for (size_t i = 0; i < n; ++i) {
    // Group boxes never found left of another control were not yet settled. Settling takes a
    // maximum, so settling twice changes nothing.
    if (groups[i]) settle(i);
    out.emplace_back(places[i].x() + shift[i], places[i].y(), width[i], places[i].height());
  }
  return out;
}

}  // namespace

QFont ReportPanelFont() {
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPointSize(8);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

// std::exchange hands back the previous hook so a test can restore it.
CFilterDlg::SaveFileHook CFilterDlg::SetSaveFileHook(SaveFileHook hook) {
  return std::exchange(SaveHook(), std::move(hook));
}

CFilterDlg::CFilterDlg(CSplitDoc* document, QWidget* parent)
    : QWidget(parent), document_(document), userChoice_(ids::kCurrentUsersRadio) {
  setObjectName(QStringLiteral("filterPanel"));
  setFont(ReportPanelFont());
  // The panel starts at the template's 462 × 94 dialog units; WidenToFitTexts may later make it
  // wider.
  resize(DialogUnitsRect(ReportPanelFont(), 0, 0, 462, 94).size());

  std::vector<QWidget*> placed;
  auto place = [this, &placed](QWidget* w, int id, int x, int y, int width, int height) {
    // Geometry comes from the same font set on the panel, and the widget is recorded in placing
    // order for the widening pass.
    w->setGeometry(DialogUnitsRect(ReportPanelFont(), x, y, width, height));
    placed.push_back(w);
    if (id) w->setObjectName(ControlName(id));
    return w;
  };

  userListLabel_ = new QLabel(Text(ids::kSelectUsersLabel, "Select User(s):"), this);
  place(userListLabel_, ids::kSelectUsersLabel, 265, 3, 100, 8);
  userList_ = new QListWidget(this);
  place(userList_, ids::kUserList, 265, 12, 100, 55);
  userList_->setSelectionMode(QAbstractItemView::MultiSelection);
  userList_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  selectAll_ = new QCheckBox(Text(ids::kSelectAll, "Select All"), this);
  place(selectAll_, ids::kSelectAll, 265, 70, 100, 10);

  place(new QGroupBox(Text(ids::kUserFilterGroup, "User Filter:"), this), ids::kUserFilterGroup, 15, 3, 245, 40);
  choices_ = new QButtonGroup(this);
  const struct {
    int id;
    const char* text;
    int x;
  } radios[] = {{ids::kAllUsersRadio, "All Users", 20},
                {ids::kCurrentUsersRadio, "Current Users", 80},
                {ids::kFailedUsersRadio, "Failed Users", 140},
                {ids::kSpecificUsersRadio, "Specific Users", 200}};
  for (const auto& r : radios) {
    auto* radio = new QRadioButton(Text(r.id, r.text), this);
    place(radio, r.id, r.x, 20, 55, 10);
    choices_->addButton(radio, r.id);
  }
  // The checked default matches the userChoice_ initialiser. setChecked emits no click, so nothing
  // is fetched at start.
  choices_->button(ids::kCurrentUsersRadio)->setChecked(true);

  place(new QGroupBox(Text(ids::kBetweenDatesGroup, "Between Dates:"), this), ids::kBetweenDatesGroup, 15, 47,
        245, 40);
  place(new QLabel(Text(ids::kFromDateLabel, "From Date:"), this), ids::kFromDateLabel, 25, 63, 35, 8);
  place(new QLabel(Text(ids::kToDateLabel, "To Date:"), this), ids::kToDateLabel, 145, 63, 35, 8);
  // Whole seconds of the wall clock in milliseconds.
  const std::time_t now = static_cast<std::time_t>(WallClockMs() / 1000);
  const SystemTime st = ToLocalSystemTime(now);
  // Subtracting the time of day plus one day gives local midnight at the start of yesterday. At
  // 14:30:15 that is 52215 + 86400 = 138615 seconds back, on a day without a clock change.
  from_ = now - (st.hour * 3600 + st.minute * 60 + st.second + 86400);
  to_ = now;
  fromDate_ = new QDateEdit(DateOf(from_), this);
  toDate_ = new QDateEdit(DateOf(to_), this);
  for (QDateEdit* d : {fromDate_, toDate_}) {
    d->setCalendarPopup(true);
    d->setDisplayFormat(ShortDateFormat());
  }
  place(fromDate_, ids::kFromDate, 65, 60, 65, 15);
  place(toDate_, ids::kToDate, 185, 60, 65, 15);

  auto* show = new QPushButton(Text(ids::kShowResult, "Show result"), this);
  place(show, ids::kShowResult, 375, 10, 60, 20);
  exportExcel_ = new QPushButton(Text(ids::kExportExcel, "Export To Excel"), this);
  place(exportExcel_, ids::kExportExcel, 375, 35, 60, 20);
  exportCsv_ = new QPushButton(Text(ids::kExportCsv, "Export To CSV"), this);
  place(exportCsv_, ids::kExportCsv, 375, 60, 60, 20);

  // Widening runs once every control is placed; the list controls are hidden afterwards because
  // "Current Users" is the default.
  WidenToFitTexts(placed);
  ShowUserList(false);
  SetExportsEnabled(false);

  // Each signal replaces the whole list with the addresses the document now holds.
  connect(document_, &CSplitDoc::LogAddressesChanged, this, [this] { SetUserList(document_->LogAddresses()); });
  connect(document_, &CSplitDoc::CurrentAddressesChanged, this,
          [this] { SetUserList(document_->CurrentAddresses()); });
  connect(choices_, &QButtonGroup::idClicked, this, [this](int) { OnUserChoiceChanged(); });
  connect(selectAll_, &QCheckBox::clicked, this, &CFilterDlg::OnSelectAll);
  // Any date change, typed or picked, withdraws the report just as a user choice does.
  connect(fromDate_, &QDateEdit::dateChanged, this, [this](QDate) { OnDateChanged(); });
  connect(toDate_, &QDateEdit::dateChanged, this, [this](QDate) { OnDateChanged(); });
  connect(show, &QPushButton::clicked, this, &CFilterDlg::ShowResult);
  connect(exportExcel_, &QPushButton::clicked, this, &CFilterDlg::OnExportExcel);
  connect(exportCsv_, &QPushButton::clicked, this, &CFilterDlg::OnExportCsv);
}

void CFilterDlg::WidenToFitTexts(const std::vector<QWidget*>& placed) {
  std::vector<QRect> places;
  std::vector<int> needs;
  std::vector<bool> groups;
  for (QWidget* control : placed) {
    places.push_back(control->geometry());
    needs.push_back(TextRoomNeeded(control));
    groups.push_back(qobject_cast<const QGroupBox*>(control) != nullptr);
  }
  const std::vector<QRect> widened = WidenedPlaces(places, needs, groups);
  int grown = 0;
  for (size_t i = 0; i < placed.size(); ++i) {
    placed[i]->setGeometry(widened[i]);
    grown = std::max(grown, widened[i].x() + widened[i].width() - (places[i].x() + places[i].width()));
  }
  // The panel widens by the largest rightward move of any right edge, so the buttons on the right
  // stay inside it.
  resize(width() + grown, height());
}

void CFilterDlg::SetUserList(QStringList users) {
  // The list keeps its entries sorted as text, case ignored.
  std::vector<std::string> sorted;
  // SortUserList works on std::string, so entries go through UTF-8 and back.
  for (const QString& u : users) sorted.push_back(u.toStdString());
  SortUserList(sorted);
  userList_->clear();
  for (const std::string& u : sorted) userList_->addItem(QString::fromStdString(u));
}

void CFilterDlg::ShowUserList(bool shown) {
  userList_->setVisible(shown);
  userListLabel_->setVisible(shown);
  selectAll_->setVisible(shown);
}

void CFilterDlg::SetExportsEnabled(bool enabled) {
  exportExcel_->setEnabled(enabled);
  exportCsv_->setEnabled(enabled);
}

void CFilterDlg::FillUserList(bool refusedOnly) {
  userList_->clear();
  document_->FetchLogAddresses(refusedOnly);
}

void CFilterDlg::FillCurrentUserList() {
  userList_->clear();
  document_->FetchCurrentAddresses();
}

// "Current Users" only hides the list; its addresses are fetched by ShowResult.
void CFilterDlg::OnUserChoiceChanged() {
  const WaitCursor wait;
  const int choice = choices_->checkedId();
  if (choice == ids::kAllUsersRadio) {
    FillUserList(false);
    ShowUserList(false);
  } else if (choice == ids::kFailedUsersRadio) {
    FillUserList(true);
    ShowUserList(false);
  } else if (choice == ids::kSpecificUsersRadio) {
    FillUserList(false);
    ShowUserList(true);
  } else {
    ShowUserList(false);
  }
  // Every choice, including re-clicking the current one, withdraws the rows and disables the
  // exports.
  document_->WithdrawUsageReportRows();
  SetExportsEnabled(false);
}

void CFilterDlg::OnSelectAll(bool checked) {
  if (checked)
    userList_->selectAll();
  else
    userList_->clearSelection();
}

void CFilterDlg::OnDateChanged() {
  document_->WithdrawUsageReportRows();
  SetExportsEnabled(false);
}

void CFilterDlg::ReadDates() {
  // From local midnight of the first date to the last second of the second: both on one day cover
  // 00:00:00 to 23:59:59.
  from_ = LocalMoment(fromDate_->date(), 0, 0, 0);
  to_ = LocalMoment(toDate_->date(), 23, 59, 59);
}

void CFilterDlg::ShowResult() {
  const WaitCursor wait;
  // userChoice_ changes only here, so UserChoice reports the choice of the last Show result.
  userChoice_ = choices_->checkedId();
  if (userChoice_ == ids::kCurrentUsersRadio) FillCurrentUserList();
  // Every choice but "Specific Users" selects every listed entry, so the report covers the whole
  // list.
  if (userChoice_ != ids::kSpecificUsersRadio) userList_->selectAll();
  selectedUsers_.clear();
  for (int i = 0; i < userList_->count(); ++i)
    if (userList_->item(i)->isSelected()) selectedUsers_.push_back(userList_->item(i)->text());
  // from_ and to_ are read only here, so later picker changes never reach the exports.
  ReadDates();
  if (!selectedUsers_.isEmpty() && document_->FetchUsageReport(selectedUsers_, from_, to_) != ReportStatus::Ok)
    return;
  SetExportsEnabled(true);
}

void CFilterDlg::OnExportCsv() {
  QString path;
  if (SaveHook()) {
    path = SaveHook()(this);
  } else {
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.setNameFilters({QStringLiteral("CSV Files(*.csv)"), QStringLiteral("All Files (*.*)")});
    // Only an accepted dialog with a file gives a path. A typed name without a suffix receives
    // .csv from setDefaultSuffix.
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) path = dialog.selectedFiles().first();
  }
  // A cancelled dialog or an empty hook result emits nothing.
  if (path.isEmpty()) return;
  emit ExportToCsvRequested(path, from_, to_);
}

void CFilterDlg::OnExportExcel() {
  // No file is chosen here; the receiver gets only the range.
  emit ExportToExcelRequested(from_, to_);
}

}  // namespace quorin
