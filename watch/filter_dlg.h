// CFilterDlg: the filter panel at the top of the usage report. Which users
// (four radio buttons, and a user list for "Specific Users"), which dates
// (two date pickers), and the buttons "Show result", "Export To Excel" and
// "Export To CSV". Laid out from dialog template 133 in dialog units.
//
// The panel asks the document for what it needs: the user list (the logs'
// addresses, or the server's listing) and the report of the chosen users
// and range, which the table and the totals panel then render. Any change
// of the user choice or of a date withdraws the report's rows. The export
// buttons are enabled by "Show result" and disabled again by such a change,
// so an export always covers the last result; the panel hands an export to
// the report view by a signal. Lives as a child of the report view; GUI
// thread only.
#pragma once

#include <QStringList>
#include <QWidget>
#include <ctime>
#include <functional>
#include <vector>

#include "split_doc.h"

class QButtonGroup;
class QCheckBox;
class QDateEdit;
class QLabel;
class QListWidget;
class QPushButton;

namespace quorin {

class CFilterDlg : public QWidget {
  Q_OBJECT
 public:
  CFilterDlg(CSplitDoc* document, QWidget* parent = nullptr);

  // Empties the user list and asks the document for every address of the
  // session logs (only those ever refused a seat with `refusedOnly`),
  // whatever the dates, or for the addresses the seat server lists now. The
  // list shows them when the document signals them.
  void FillUserList(bool refusedOnly);
  void FillCurrentUserList();
  // Reads the choice and dates, selects the users and has the document
  // compute their report. No user chosen: nothing is computed, the table
  // and totals stay, and the export buttons are enabled all the same. A
  // cancelled computation leaves the export buttons as they were.
  void ShowResult();

  // The checked radio button's id (1007 to 1010).
  int UserChoice() const { return userChoice_; }
  const QStringList& SelectedUsers() const { return selectedUsers_; }
  std::time_t From() const { return from_; }
  std::time_t To() const { return to_; }

  // Chooses the file of "Export To CSV"; tests replace the save dialog.
  using SaveFileHook = std::function<QString(QWidget* parent)>;
  static SaveFileHook SetSaveFileHook(SaveFileHook hook);

 signals:
  // "Export To CSV" with the chosen file, "Export To Excel"; the range is
  // the one of the last "Show result".
  void ExportToCsvRequested(const QString& path, std::time_t from, std::time_t to);
  void ExportToExcelRequested(std::time_t from, std::time_t to);

 private:
  void OnUserChoiceChanged();
  void OnSelectAll(bool checked);
  void OnDateChanged();
  void OnExportCsv();
  void OnExportExcel();
  // Gives every text of the placed controls the room it needs: a control
  // grows and what lies to its right moves over; the rest keeps its place.
  void WidenToFitTexts(const std::vector<QWidget*>& placed);
  void SetUserList(QStringList users);
  void ShowUserList(bool shown);
  void ReadDates();
  void SetExportsEnabled(bool enabled);

  CSplitDoc* document_;
  int userChoice_;
  QStringList selectedUsers_;
  std::time_t from_ = 0;
  std::time_t to_ = 0;

  QButtonGroup* choices_;
  QListWidget* userList_;
  QLabel* userListLabel_;
  QCheckBox* selectAll_;
  QDateEdit* fromDate_;
  QDateEdit* toDate_;
  QPushButton* exportExcel_;
  QPushButton* exportCsv_;
};

// The report panels' font: "MS Sans Serif", 8 points, or the system's sans
// serif face that stands in for it.
QFont ReportPanelFont();

}  // namespace quorin
