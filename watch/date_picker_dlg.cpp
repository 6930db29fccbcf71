/*
 * Implements the "Select Date" dialog around one stored time_t. The constructor starts from the
 * current wall-clock time, and SetTime can replace that time before the dialog is shown. The
 * QDateEdit shows the local date of the stored time. On OK, accept() merges the picked date with
 * the stored time of day. DoModal runs exec() unless a process-wide hook is set; the hook is
 * shared by every dialog, so tests can drive the dialog without a modal loop. An event filter on
 * the calendar's pop-up window re-aligns it each time it is shown.
 */
#include "date_picker_dlg.h"

#include <QCalendarWidget>
#include <QDateEdit>
#include <QEvent>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "date_text.h"
#include "resource_ids.h"
#include "string_table.h"
#include "system_time.h"

namespace quorin {

namespace {
// A function-local static, so the hook exists on first use and one hook serves every dialog.
DatePickerHook& Hook() {
  static DatePickerHook hook;
  return hook;
}
}  // namespace

CDatePickerDlg::CDatePickerDlg(QWidget* parent) : QDialog(parent), picker_(new QDateEdit(this)) {
  setWindowTitle(LoadDialogText(ids::kDatePickerDlg, kDialogTitle, QStringLiteral("Select Date")));
  picker_->setObjectName(QStringLiteral("datePicker"));
  picker_->setCalendarPopup(true);
  picker_->setDisplayFormat(ShortDateFormat());
  picker_->setMinimumWidth(140);
  // The calendar drops down under the field, its right edge on the field's.
  picker_->calendarWidget()->window()->installEventFilter(this);

  auto* label = new QLabel(LoadDialogText(ids::kDatePickerDlg, ids::kDatePickerLabel, QStringLiteral("Date:")), this);
  label->setBuddy(picker_);
  auto* row = new QHBoxLayout;
  row->addWidget(label);
  row->addWidget(picker_, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)
      ->setText(LoadDialogText(ids::kDatePickerDlg, kDialogOkButton, QStringLiteral("OK")));
  buttons->button(QDialogButtonBox::Cancel)
      ->setText(LoadDialogText(ids::kDatePickerDlg, ids::kDialogCancelButton, QStringLiteral("Cancel")));
  connect(buttons, &QDialogButtonBox::accepted, this, &CDatePickerDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CDatePickerDlg::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addWidget(buttons);
  // WallClockMs is in milliseconds; dividing by 1000 truncates it to whole seconds.
  SetTime(static_cast<std::time_t>(WallClockMs() / 1000));
}

void CDatePickerDlg::SetTime(std::time_t time) {
  time_ = time;
  // fromSecsSinceEpoch yields local time, so the picker shows the local calendar date.
  picker_->setDate(QDateTime::fromSecsSinceEpoch(static_cast<qint64>(time)).date());
}

void CDatePickerDlg::accept() {
  const QDateTime before = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(time_));
  // Keeps the time of day from the previous value. For example, if the stored time is the 5th at
  // 14:30 local and the user picks the 9th, the result is the 9th at 14:30.
  time_ = static_cast<std::time_t>(QDateTime(picker_->date(), before.time()).toSecsSinceEpoch());
  QDialog::accept();
}

bool CDatePickerDlg::eventFilter(QObject* watched, QEvent* event) {
  auto* popup = picker_->calendarWidget()->window();
  if (watched == popup && event->type() == QEvent::Show) {
    // The field's bottom-right corner in global coordinates. With its x at 500 and a pop-up 200
    // wide, the pop-up moves to x=300. Its y is left where Qt put it.
    const QPoint below = picker_->mapToGlobal(QPoint(picker_->width(), picker_->height()));
    popup->move(below.x() - popup->width(), popup->y());
  }
  // The event is always passed on, so the Show still reaches the pop-up.
  return QDialog::eventFilter(watched, event);
}

int CDatePickerDlg::DoModal() {
  // When a hook is set, its return value stands in for exec()'s result, and no modal loop runs.
  if (Hook()) return Hook()(*this);
  return exec();
}

// std::exchange installs the new hook and returns the old one, so a caller can put the old hook
// back later.
DatePickerHook SetDatePickerHook(DatePickerHook hook) { return std::exchange(Hook(), std::move(hook)); }

}  // namespace quorin
