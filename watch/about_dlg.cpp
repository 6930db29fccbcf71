/*
 * Builds the about box and the program icon it shows. ProgramIcon paints the icon in code. The
 * CAboutDlg constructor puts that icon beside a column holding the version line and the notice,
 * with an OK button underneath. Every text is looked up through LoadDialogText under the about
 * box's id, and the English literal is used when no entry is found.
 */
#include "about_dlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>

#include "diag_log.h"
#include "resource_ids.h"
#include "string_table.h"

namespace quorin {

// Each call paints a new 32x32 pixmap on a transparent background: a blue rounded square, then a
// white ring made of a white disc with a smaller blue disc inside, then a white bar at the lower
// right.
QIcon ProgramIcon() {
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(30, 90, 160));
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(7, 6, 18, 18));
  p.setBrush(QColor(30, 90, 160));
  p.drawEllipse(QRectF(11, 10, 10, 10));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(19, 20, 8, 4));
  return QIcon(pm);
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("aboutBox"));
  setWindowTitle(LoadDialogText(ids::kAboutBox, kDialogTitle, QStringLiteral("Quorin Licence Manager Watch Utility")));
  setModal(true);

  auto* icon = new QLabel(this);
  icon->setPixmap(ProgramIcon().pixmap(32, 32));

  version_ = new QLabel(this);
  version_->setObjectName(QStringLiteral("aboutVersion"));
  const QString own =
      LoadDialogText(ids::kAboutBox, ids::kAboutVersionText, QStringLiteral("Quorin Licence Watch Utility, Version "));
  std::string version;
  GetProgramVersion(version);
  // The version line is the looked-up prefix, then a space, then whatever GetProgramVersion wrote
  // into the string.
  version_->setText(QStringLiteral("%1 %2").arg(own, QString::fromStdString(version)));

  auto* notice = new QLabel(
      LoadDialogText(ids::kAboutBox, ids::kAboutNoticeText, QStringLiteral("Copyright (C) Brellix. All rights reserved.")),
      this);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  buttons->button(QDialogButtonBox::Ok)->setText(LoadDialogText(ids::kAboutBox, kDialogOkButton, QStringLiteral("OK")));
  // Only OK is wired, and it accepts the dialog.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* texts = new QVBoxLayout;
  texts->addWidget(version_);
  texts->addWidget(notice);
  auto* top = new QHBoxLayout;
  // The icon stays pinned to the top, and stretch 1 gives any extra width to the text column.
  top->addWidget(icon, 0, Qt::AlignTop);
  top->addLayout(texts, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(buttons);
}

}  // namespace quorin
