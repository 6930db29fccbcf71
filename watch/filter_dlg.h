// CFilterDlg: the filter panel at the top of the usage report. Which users
// (four radio buttons, and a user list for "Specific Users"), which dates
// (two date pickers), and the buttons "Show result", "Export To Excel" and
// "Export To CSV". Laid out from dialog template 133 in dialog units.
//
// The panel fills its user list from the document (the logs' addresses, or
// the server's listing) and hands the chosen users and range to its host,
// the report view, which computes, shows and exports. The export buttons
// are enabled by "Show result" and disabled again by any change of the user
// choice or of a date, so an export always covers the last result. Lives
// as a child of the report view; GUI thread only.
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
  // What the panel asks of the report view.
  struct Host {
    // False when the user cancelled the reading: nothing was shown.
    std::function<bool(const QStringList& users, std::time_t from, std::time_t to)> computeUsageReport;
    std::function<void()> deleteRows;
    std::function<void(const QString& path, std::time_t from, std::time_t to)> exportToCsv;
    std::function<void(std::time_t from, std::time_t to)> exportToExcel;
    CSplitDoc::ReportRunner run;  // runs the reading of the logs
  };

  CFilterDlg(CSplitDoc* document, Host host, QWidget* parent = nullptr);

  // The user list: every address of the session logs (only those ever
  // refused a seat with `refusedOnly`), whatever the dates.
  void FillUserList(bool refusedOnly);
  // The user list: the addresses the seat server lists now.
  void FillCurrentUserList();
  // Reads the choice and dates, selects the users and has the host compute.
  // A cancelled computation leaves the export buttons as they were.
  void ShowResult();

  // The checked radio button's id (1007 to 1010).
  int UserChoice() const { return userChoice_; }
  const QStringList& SelectedUsers() const { return selectedUsers_; }
  std::time_t From() const { return from_; }
  std::time_t To() const { return to_; }

  // Chooses the file of "Export To CSV"; tests replace the save dialog.
  using SaveFileHook = std::function<QString(QWidget* parent)>;
  static SaveFileHook SetSaveFileHook(SaveFileHook hook);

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
  Host host_;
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

// Pixels of a rectangle given in the dialog units of that font.
QRect DialogUnitsRect(int x, int y, int width, int height);

}  // namespace quorin
