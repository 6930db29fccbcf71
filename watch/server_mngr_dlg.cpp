/*
 * Builds the server management panel's controls at dialog-unit positions, initialises them from
 * the service state and stored settings, then wires them to the service operations and the
 * settings writers. Start/Stop and Restart ask for confirmation, run the operation, re-query the
 * service to set the buttons and report the result, and refresh the cluster role line. The idle
 * time-out is written through WriteIdleTimeout, the automatic restart through per-user settings
 * followed by AutoRestartChanged; both save methods read both check boxes into the member flags.
 */
#include "server_mngr_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <string>

#include "diag_log.h"
#include "dialog_units.h"
#include "idle_timeout.h"
#include "message_box.h"
#include "resource_ids.h"
#include "service_access.h"
#include "status_text.h"
#include "string_table.h"
#include "watch_settings.h"

namespace quorin {

namespace {
// The fixed entries of the idle time-out list.
const int kIdleMinutes[] = {15, 30, 60, 90, 120, 150, 180, 210, 240};

QString StopCaption() { return LoadText(ids::kStopServer, QStringLiteral("Stop Server")); }
QString StartCaption() { return LoadText(ids::kStartServer, QStringLiteral("Start Server")); }

// Puts a fixed message and an operation's text on two lines, e.g. "Can't stop Licence Server!"
// above the failure text.
QString WithText(const char* message, const std::string& text) {
  return QStringLiteral("%1\n%2").arg(QString::fromUtf8(message), QString::fromStdString(text));
}
}  // namespace

CServerMngrDlg::CServerMngrDlg(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("serverPanel"));
  setAutoFillBackground(true);
  CreateControls();

  // 1. The buttons for the service's state now, and a cluster node's role.
  UpdateServerButtons(QueryServiceState());
  ShowClusterRole(QueryServiceStatusText());

  // 2. The idle time-out: the stored minutes select the first entry that
  // begins with them, as the list's prefix search does.
  uint32_t minutes = 60;
  // A negative result turns the time-out off; the list then shows whatever `minutes` holds,
  // starting from 60.
  if (ReadIdleTimeout(&minutes) < 0) idleTimeoutEnabled_ = 0;
  // Stored 2 selects "210", the first entry beginning with "2"; a value no entry begins with, e.g.
  // 45, gives index -1 and leaves the list without a selection.
  idleList_->setCurrentIndex(
      idleList_->findText(QString::number(minutes), Qt::MatchStartsWith));
  idleCheck_->setChecked(idleTimeoutEnabled_ != 0);
  idleList_->setEnabled(idleTimeoutEnabled_ != 0);

  // 3. The automatic restart settings.
  LoadAutoRestart();

  // 4. Its list: 1 to 60, the stored minutes selected, else "1".
  for (int i = 1; i <= 60; ++i) autoRestartList_->addItem(QString::number(i));
  // Item i-1 holds i minutes; stored values outside 1 to 60, e.g. 0 or 90, select "1".
  const bool inRange = autoRestartMinutes_ >= 1 && autoRestartMinutes_ <= 60;
  autoRestartList_->setCurrentIndex(inRange ? autoRestartMinutes_ - 1 : 0);

  // Connected only after every control has its starting value, so initialising saves nothing.
  connect(startStop_, &QPushButton::clicked, this, &CServerMngrDlg::ToggleServer);
  connect(restart_, &QPushButton::clicked, this, &CServerMngrDlg::RestartServer);
  connect(idleCheck_, &QCheckBox::clicked, this, &CServerMngrDlg::SaveIdleTimeout);
  connect(idleList_, &QComboBox::currentIndexChanged, this, &CServerMngrDlg::SaveIdleTimeout);
  // Either automatic restart control stores both settings, then announces the change.
  auto autoRestartChanged = [this] {
    SaveAutoRestart();
    emit AutoRestartChanged();
  };
  connect(autoCheck_, &QCheckBox::clicked, this, autoRestartChanged);
  connect(autoRestartList_, &QComboBox::currentIndexChanged, this, autoRestartChanged);
}

void CServerMngrDlg::CreateControls() {
  const int t = ids::kServerMngrDlg;
  startStop_ = new QPushButton(LoadDialogText(t, ids::kStartStopButton, QStringLiteral("Start Server")), this);
  startStop_->setObjectName(QStringLiteral("startStopButton"));
  // Rectangles are given in dialog units and converted with the panel's font.
  startStop_->setGeometry(DialogUnitsRect(font(), 100, 75, 60, 50));

  restart_ = new QPushButton(LoadDialogText(t, ids::kRestartButton, QStringLiteral("Restart Server")), this);
  restart_->setObjectName(QStringLiteral("restartButton"));
  restart_->setGeometry(DialogUnitsRect(font(), 190, 75, 60, 50));

  idleCheck_ =
      new QCheckBox(LoadDialogText(t, ids::kIdleTimeoutCheck, QStringLiteral("Idle Timeout (in Minutes):")), this);
  idleCheck_->setObjectName(QStringLiteral("idleTimeoutCheck"));
  idleCheck_->setGeometry(DialogUnitsRect(font(), 10, 150, 100, 12));

  idleList_ = new QComboBox(this);
  idleList_->setObjectName(QStringLiteral("idleTimeoutList"));
  for (int m : kIdleMinutes) idleList_->addItem(QString::number(m));
  const QRect idle = DialogUnitsRect(font(), 115, 150, 155, 12);
  // The combo box keeps the dialog-unit x and width, sits 2 pixels higher and takes its own
  // preferred height.
  idleList_->setGeometry(idle.x(), idle.y() - 2, idle.width(), idleList_->sizeHint().height());

  roleLabel_ = new QLabel(this);
  roleLabel_->setObjectName(QStringLiteral("clusterRoleLabel"));
  roleLabel_->setGeometry(DialogUnitsRect(font(), 10, 45, 260, 12));
  // Hidden until ShowClusterRole is given a cluster node's status text.
  roleLabel_->hide();

  autoCheck_ =
      new QCheckBox(LoadDialogText(t, ids::kAutoRestartCheck, QStringLiteral("Auto Restart (in Minutes):")), this);
  autoCheck_->setObjectName(QStringLiteral("autoRestartCheck"));
  autoCheck_->setGeometry(DialogUnitsRect(font(), 10, 175, 100, 12));

  autoRestartList_ = new QComboBox(this);
  autoRestartList_->setObjectName(QStringLiteral("autoRestartList"));
  autoRestartList_->setMaxVisibleItems(15);  // the list scrolls
  const QRect autoList = DialogUnitsRect(font(), 115, 175, 50, 12);
  autoRestartList_->setGeometry(autoList.x(), autoList.y() - 2, autoList.width(),
                                 autoRestartList_->sizeHint().height());
}

void CServerMngrDlg::keyPressEvent(QKeyEvent* event) {
  // Enter and Escape neither close nor hide the panel.
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      event->accept();
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

// Running and StopPending offer Stop with Restart enabled; Stopped offers Start with Restart
// disabled; no state or any other disables Start/Stop and leaves Restart as it was.
void CServerMngrDlg::UpdateServerButtons(std::optional<ServiceState> state) {
  if (state == ServiceState::Running || state == ServiceState::StopPending) {
    restart_->setEnabled(true);
    startStop_->setEnabled(true);
    startStop_->setText(StopCaption());
  } else if (state == ServiceState::Stopped) {
    restart_->setEnabled(false);
    startStop_->setEnabled(true);
    startStop_->setText(StartCaption());
  } else {
    startStop_->setEnabled(false);
    startStop_->setText(StartCaption());
  }
}

void CServerMngrDlg::ShowClusterRole(const std::string& statusText) {
  const bool cluster = IsClusterStatusText(statusText);
  roleLabel_->setText(cluster ? QString::fromStdString(statusText) : QString());
  roleLabel_->setVisible(cluster);
}

bool CServerMngrDlg::AskSure() {
  return ShowAppMessage(this, LoadText(ids::kAreYouSure, QStringLiteral("Are you sure?")),
                        QMessageBox::Yes | QMessageBox::No, QMessageBox::Question) == QMessageBox::Yes;
}

void CServerMngrDlg::ToggleServer() {
  // The state before picks the operation and, compared with the state after, tells success from
  // failure.
  const std::optional<ServiceState> before = QueryServiceState();
  if (!AskSure()) return;
  WaitCursor wait;
  std::string text;
  // Any state other than these three runs no operation and leaves `text` empty.
  if (before == ServiceState::Running || before == ServiceState::StopPending)
    text = ServiceOpText(ServiceOp::Stop, RunServiceOp(ServiceOp::Stop));
  else if (before == ServiceState::Stopped)
    text = ServiceOpText(ServiceOp::Start, RunServiceOp(ServiceOp::Start));
  const std::optional<ServiceState> after = QueryServiceState();

  QString caption;
  // Running afterwards means the stop failed if it was Running before; otherwise a start is
  // reported.
  if (after == ServiceState::Running) {
    restart_->setEnabled(true);
    startStop_->setEnabled(true);
    caption = StopCaption();
    if (before == ServiceState::Running)
      ReportEvent(WithText("Can't stop Licence Server!", text), true, this);
    else
      ReportEvent(QStringLiteral("Licence Server started Successfully."), true, this);
  } else if (after == ServiceState::StopPending) {
    // Still StopPending after a stop from StopPending is a failure; a service that went from
    // another state to StopPending disables Start/Stop and reports nothing.
    caption = StopCaption();
    if (before == ServiceState::StopPending) {
      restart_->setEnabled(true);
      ReportEvent(WithText("Can't stop Licence Server!", text), true, this);
    } else {
      startStop_->setEnabled(false);
    }
  } else if (after == ServiceState::Stopped) {
    restart_->setEnabled(false);
    startStop_->setEnabled(true);
    caption = StartCaption();
    // Stopped both before and after means the start failed; any other earlier state means a stop
    // succeeded.
    if (before == ServiceState::Stopped)
      ReportEvent(WithText("Can't start Licence Server!", text), true, this);
    else
      ReportEvent(QStringLiteral("Licence Server stopped Successfully."), true, this);
  } else {
    // No state or another one afterwards disables Start/Stop and reports nothing.
    startStop_->setEnabled(false);
    caption = StartCaption();
  }
  startStop_->setText(caption);
  ShowClusterRole(QueryServiceStatusText());
}

void CServerMngrDlg::RestartServer() {
  if (!AskSure()) return;
  WaitCursor wait;
  // A restart that failed is reported even when the service still runs
  // (a refused stop leaves it running).
  const Status restarted = RunServiceOp(ServiceOp::Restart);
  // Success needs both an ok status from the operation and a Running service afterwards.
  if (restarted.ok() && QueryServiceState() == ServiceState::Running) {
    startStop_->setText(StopCaption());
    ReportEvent(QStringLiteral("Licence Server Restarted Successfully."), true, this);
  } else {
    const QString message = LoadText(ids::kCannotRestart, QStringLiteral("Can't restart Licence Server!"));
    const std::string text = ServiceOpText(ServiceOp::Restart, restarted);
    ReportEvent(QStringLiteral("%1\n%2").arg(message, QString::fromStdString(text)), true, this);
  }
  ShowClusterRole(QueryServiceStatusText());
}

void CServerMngrDlg::SaveIdleTimeout() {
  // Both flags are refreshed from the check boxes, whichever control changed.
  idleTimeoutEnabled_ = idleCheck_->isChecked() ? 1 : 0;
  autoRestartMode_ = autoCheck_->isChecked() ? 1 : 0;
  // With no selection nothing is written and the list's enabled state is left as it was.
  if (idleList_->currentIndex() < 0) return;
  const uint32_t minutes = idleList_->currentText().toUInt();
  // A failed write is only logged; the panel's flag stays changed.
  const Status saved = WriteIdleTimeout(minutes, static_cast<uint32_t>(idleTimeoutEnabled_));
  if (!saved.ok()) WriteLog("[Manager] The idle time-out was not saved: " + saved.message());
  idleList_->setEnabled(idleTimeoutEnabled_ != 0);
}

void CServerMngrDlg::SaveAutoRestart() {
  idleTimeoutEnabled_ = idleCheck_->isChecked() ? 1 : 0;
  autoRestartMode_ = autoCheck_->isChecked() ? 1 : 0;
  // No selection stores 0 minutes.
  const int minutes = autoRestartList_->currentIndex() < 0 ? 0 : autoRestartList_->currentText().toInt();
  autoRestartMinutes_ = minutes;
  WriteSettingsInt(QStringLiteral("AutoRestartMode"), autoRestartMode_);
  WriteSettingsInt(QStringLiteral("AutoRestartTime"), minutes);
  autoRestartList_->setEnabled(autoRestartMode_ != 0);
}

void CServerMngrDlg::LoadAutoRestart() {
  // The current members are the defaults: mode 0 and 10 minutes unless stored.
  autoRestartMode_ = ReadSettingsInt(QStringLiteral("AutoRestartMode"), autoRestartMode_);
  autoRestartMinutes_ = ReadSettingsInt(QStringLiteral("AutoRestartTime"), autoRestartMinutes_);
  // Called before the list is filled, so only its enabled state is set here.
  autoRestartList_->setEnabled(autoRestartMode_ != 0);
  autoCheck_->setChecked(autoRestartMode_ != 0);
  idleCheck_->setChecked(idleTimeoutEnabled_ != 0);
}

}  // namespace quorin
