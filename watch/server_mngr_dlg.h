// CServerMngrDlg: the server management panel, a captionless child of the
// drawn view. Its Start/Stop and Restart buttons run the service operations
// (each after "Are you sure?") and report the outcome in a message box and
// the diagnostic log; its check boxes and lists set the seat server's idle
// time-out (written to the server's settings at once) and the console's
// automatic restart (the per-user settings, then AutoRestartChanged).
//
// The panel reads the service state and the settings when it is created and
// does not poll afterwards; UpdateServerButtons brings the buttons up to a
// state learnt elsewhere. On a node of a seat server cluster a line above the
// buttons shows the service's status line, which names the node's role
// ("Cluster leader (fencing token 71): ...", "Cluster standby (leader n2):
// ..."); it is read with the state and after each operation, and hidden for
// a server that runs alone. Enter and Escape do nothing here.
#pragma once

#include <QWidget>
#include <optional>

#include "service_manager.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace quorin {

class CServerMngrDlg : public QWidget {
  Q_OBJECT
 public:
  explicit CServerMngrDlg(QWidget* parent = nullptr);

  // Buttons for a service state; none when the service cannot be reached.
  void UpdateServerButtons(std::optional<ServiceState> state);
  void ToggleServer();   // button 1013
  void RestartServer();  // button 1014
  void SaveIdleTimeout();
  void SaveAutoRestart();
  void LoadAutoRestart();
  // Shows `statusText` when it is a cluster node's, else hides the line.
  void ShowClusterRole(const std::string& statusText);

  QPushButton* StartStopButton() const { return startStop_; }
  QPushButton* RestartButton() const { return restart_; }
  QCheckBox* IdleTimeoutCheck() const { return idleCheck_; }
  QComboBox* IdleTimeoutList() const { return idleList_; }
  QCheckBox* AutoRestartCheck() const { return autoCheck_; }
  QComboBox* AutoRestartList() const { return autoRestartList_; }
  QLabel* ClusterRoleLabel() const { return roleLabel_; }

 signals:
  // The automatic restart's settings have just been stored.
  void AutoRestartChanged();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void CreateControls();
  bool AskSure();

  QComboBox* autoRestartList_ = nullptr;  // 1025
  int autoRestartMode_ = 0;               // check box 1024
  int idleTimeoutEnabled_ = 1;            // check box 1026
  int autoRestartMinutes_ = 10;

  QPushButton* startStop_ = nullptr;  // 1013
  QPushButton* restart_ = nullptr;    // 1014
  QCheckBox* idleCheck_ = nullptr;    // 1026
  QComboBox* idleList_ = nullptr;     // 1022
  QCheckBox* autoCheck_ = nullptr;    // 1024
  QLabel* roleLabel_ = nullptr;
};

}  // namespace quorin
