// The about box: title, program icon, the version line and the maker's
// notice, and an OK button.
#pragma once

#include <QDialog>

class QLabel;

namespace quorin {

class CAboutDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CAboutDlg(QWidget* parent = nullptr);

  QLabel* VersionLabel() const { return version_; }

 private:
  QLabel* version_;
};

// The program's icon, drawn once.
QIcon ProgramIcon();

}  // namespace quorin
