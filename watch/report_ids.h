// Identifiers of the usage report's panels: the filter panel (template 133)
// and the totals panel (template 135), their controls, and private ids for
// the texts of controls that have none of their own.
#pragma once

namespace quorin {

namespace ids {

constexpr int kFilterDlg = 133;
constexpr int kTotalsPanel = 135;

// Filter panel.
constexpr int kShowResult = 1;
constexpr int kFromDate = 1003;
constexpr int kToDate = 1004;
constexpr int kUserList = 1005;
constexpr int kSelectAll = 1006;
constexpr int kAllUsersRadio = 1007;
constexpr int kCurrentUsersRadio = 1008;
constexpr int kFailedUsersRadio = 1009;
constexpr int kSpecificUsersRadio = 1010;
constexpr int kSelectUsersLabel = 1011;
constexpr int kExportExcel = 1020;
constexpr int kExportCsv = 1023;
constexpr int kUserFilterGroup = 0x7F20;
constexpr int kBetweenDatesGroup = 0x7F21;
constexpr int kFromDateLabel = 0x7F22;
constexpr int kToDateLabel = 0x7F23;

// Totals panel.
constexpr int kFailureCountValue = 1017;
constexpr int kSuccessCountValue = 1018;
constexpr int kFailurePercentValue = 1019;
constexpr int kSuccessCountLabel = 0x7F24;
constexpr int kFailureCountLabel = 0x7F25;
constexpr int kFailurePercentLabel = 0x7F26;

// Report table.
constexpr int kReportTable = 1;

}  // namespace ids

}  // namespace quorin
