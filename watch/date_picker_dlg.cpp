#include "date_picker_dlg.h"

#include <QDateEdit>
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

namespace {
DatePickerHook& Hook() {
  static DatePickerHook hook;
  return hook;
}
}  // namespace

CDatePickerDlg::CDatePickerDlg(QWidget* parent) : QDialog(parent), m_picker(new QDateEdit(this)) {
  setWindowTitle(LoadDialogText(ids::kDatePickerDlg, kDialogTitle, QStringLiteral("Select Date")));
  m_picker->setObjectName(QStringLiteral("datePicker"));
  m_picker->setCalendarPopup(true);
  m_picker->setDisplayFormat(ShortDateFormat());
  m_picker->setMinimumWidth(140);

  auto* label = new QLabel(LoadDialogText(ids::kDatePickerDlg, ids::kDatePickerLabel, QStringLiteral("Date:")), this);
  label->setBuddy(m_picker);
  auto* row = new QHBoxLayout;
  row->addWidget(label);
  row->addWidget(m_picker, 1);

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
  SetTime(std::time(nullptr));
}

void CDatePickerDlg::SetTime(std::time_t time) {
  m_time = time;
  m_picker->setDate(QDateTime::fromSecsSinceEpoch(static_cast<qint64>(time)).date());
}

void CDatePickerDlg::accept() {
  const QDateTime before = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(m_time));
  m_time = static_cast<std::time_t>(QDateTime(m_picker->date(), before.time()).toSecsSinceEpoch());
  QDialog::accept();
}

int CDatePickerDlg::DoModal() {
  if (Hook()) return Hook()(*this);
  return exec();
}

DatePickerHook SetDatePickerHook(DatePickerHook hook) { return std::exchange(Hook(), std::move(hook)); }
