// CListViewEx: the list view of the right pane. It shows the current users
// (refreshed every minute, "Stop Client" on a right click) or one day of the
// month's session log (refreshed every three minutes). What it lists comes
// from the document: the entry points and the refresh timer ask the document
// to fetch, and the view renders the rows when the document signals them.
#pragma once

#include <QBasicTimer>
#include <QString>
#include <QTreeView>
#include <vector>

#include "row_colours.h"

class QMenu;

namespace quorin {

class CListModel;
class CSplitDoc;

class CListViewEx : public QTreeView {
  Q_OBJECT
 public:
  static constexpr int kUsersRefreshMs = 60000;
  static constexpr int kDayLogRefreshMs = 180000;

  Q_INVOKABLE explicit CListViewEx(CSplitDoc* document, QWidget* parent = nullptr);

  CSplitDoc* GetDocument() const { return document_; }

  // Current users display.
  void ShowCurrentUsers();
  void FillCurrentUsers();
  void StopSelectedClients();

  // Day log display.
  void ShowDayLog(const QString& dayName);
  void FillDayLog(const QString& dayName);

  ListMode Mode() const { return mode_; }
  CListModel* Model() const { return model_; }
  QMenu* ContextMenu() const { return contextMenu_; }
  // The refresh timer: its id (0 when stopped) and period.
  int RefreshTimerId() const { return refreshTimer_.timerId(); }
  int RefreshPeriod() const { return refreshPeriod_; }

 protected:
  void timerEvent(QTimerEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  struct Column {
    int textId;
    const char* englishText;
    int width;
  };

  void StartRefreshTimer(int periodMs);
  void SetColumns(const std::vector<Column>& columns);
  // Rebuild the rows from the document; the current users keep the
  // selection (by address) and the scroll position of the rows they replace.
  void RenderCurrentUsers();
  void RenderDayLog();

  CSplitDoc* document_;
  CListModel* model_;
  QMenu* contextMenu_;
  ListMode mode_ = ListMode::None;
  QString dayName_;
  QBasicTimer refreshTimer_;
  int refreshPeriod_ = 0;
};

}  // namespace quorin
