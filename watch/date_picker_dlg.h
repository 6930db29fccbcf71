// CDatePickerDlg: the modal "Select Date" dialog behind "Usage Graph...". One
// date picker (short date format, calendar pop-up aligned to the field's
// right edge) and OK / Cancel. Its one
// field is a time value: the picker shows its local date when the dialog
// opens, and OK stores the picked date back (keeping the time of day).
#pragma once

#include <QDialog>
#include <ctime>
#include <functional>

class QDateEdit;

namespace quorin {

class CDatePickerDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CDatePickerDlg(QWidget* parent = nullptr);

  void SetTime(std::time_t time);
  std::time_t Time() const { return time_; }
  QDateEdit* Picker() const { return picker_; }

  // Shows the dialog modally (through the hook when one is set); returns
  // QDialog::Accepted or QDialog::Rejected.
  int DoModal();

  void accept() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::time_t time_ = 0;
  QDateEdit* picker_;
};

// Stands in for the modal loop of every CDatePickerDlg: it gets the open
// dialog (already showing its time) and returns what the user did; calling
// accept() on the dialog stores the date as OK does. An empty hook restores
// the real loop; returns the previous hook.
using DatePickerHook = std::function<int(CDatePickerDlg&)>;
DatePickerHook SetDatePickerHook(DatePickerHook hook);

}  // namespace quorin
