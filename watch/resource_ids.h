// Identifiers of the console's texts, menu commands, dialogs and controls.
// The string tables (string_table.cpp) are keyed by these numbers; they are
// fixed, so a text keeps its identifier in every language.
#pragma once

namespace quorin {

namespace ids {

// Dialog templates.
constexpr int kAboutBox = 100;       // CAboutDlg
constexpr int kServerMngrDlg = 134;  // CServerMngrDlg (server management panel)
constexpr int kDatePickerDlg = 136;  // CDatePickerDlg

// Controls.
constexpr int kAboutVersionText = 1027; // "… Version " line of the about box
constexpr int kAboutNoticeText = 1028;  // maker's notice in the about box
// Server management panel.
constexpr int kStartStopButton = 1013;
constexpr int kRestartButton = 1014;
constexpr int kAutoRestartCheck = 1024;
constexpr int kIdleTimeoutCheck = 1026;
constexpr int kDatePickerLabel = 1029;  // "Date:" label of CDatePickerDlg
constexpr int kDialogCancelButton = 2;

// Menu commands.
constexpr int kCmdStopClient = 32772;
constexpr int kCmdHelp = 32773;
constexpr int kCmdWebPage = 32774;
constexpr int kCmdAbout = 57664;
constexpr int kCmdExit = 57665;

// String table: navigation.
constexpr int kLocalhost = 32775;
constexpr int kServerManagement = 32776;
constexpr int kWatch = 32777;
constexpr int kCurrentUsers = 32778;
constexpr int kLicenseStatus = 32779;
constexpr int kUsageGraphToday = 32780;
constexpr int kLogsCurrentMonth = 32781;
constexpr int kReports = 32782;
constexpr int kUsage = 32783;
constexpr int kUsageGraphDate = 32784;
constexpr int kStopServer = 32785;
constexpr int kStartServer = 32786;
constexpr int kAreYouSure = 32787;
constexpr int kQuitWhileAutoRestart = 32788;
constexpr int kCannotRestart = 32789;

// String table: list columns.
constexpr int kColAddress = 32790;
constexpr int kColUserName = 32791;
constexpr int kColInstances = 32792;
constexpr int kColStatus = 32793;
constexpr int kColStartTime = 32794;
constexpr int kColEndTime = 32799;
constexpr int kColEndType = 32800;

// String table: the drawn view's seat status and usage graph.
constexpr int kNoUsageLog = 32801;
constexpr int kUsedLicence = 32802;
constexpr int kFreeLicence = 32803;
constexpr int kLicenceAxis = 32804;
constexpr int kTimeAxis = 32805;
constexpr int kGraphDateTitle = 32806;
constexpr int kGraphTitle = 32807;

// String table: the usage report's export.
constexpr int kCsvNotWritten = 32808;

// String table: application name (also the settings store's application).
constexpr int kAppName = 57344;

// The menu popup "&Help" has no command of its own; its label lives in the
// menu resource under this private id.
constexpr int kMenuHelpPopup = 0x7F01;

}  // namespace ids

}  // namespace quorin
