// The list view of the right pane: the current users (refreshed every
// minute, with "Stop Client" on a right click) or one day of the month's
// session log (refreshed every three minutes).
#pragma once

#include <QBasicTimer>
#include <QString>
#include <QTreeView>
#include <vector>

#include "row_colours.h"

class CListModel;
class CSplitDoc;
class QMenu;

struct ListColumn {
  int textId;
  const char* defaultText;
  int width;
};

class CListViewEx : public QTreeView {
  Q_OBJECT
 public:
  static constexpr int kUsersRefreshMs = 60000;
  static constexpr int kDayLogRefreshMs = 180000;

  Q_INVOKABLE explicit CListViewEx(CSplitDoc* document, QWidget* parent = nullptr);

  CSplitDoc* GetDocument() const { return m_document; }

  // Current users display.
  void ShowCurrentUsers();
  void FillCurrentUsers();
  void StopSelectedClients();

  // Day log display.
  void ShowDayLog(const QString& dayName);
  void FillDayLog(const QString& dayName);

  ListMode Mode() const;
  QString DayName() const { return m_dayName; }
  CListModel* Model() const { return m_model; }
  QMenu* ContextMenu() const { return m_contextMenu; }
  // The refresh timer: its id (0 when stopped) and period.
  int RefreshTimerId() const { return m_refreshTimer.timerId(); }
  int RefreshPeriod() const { return m_refreshPeriod; }

 protected:
  void timerEvent(QTimerEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void StartRefreshTimer(int periodMs);
  void SetColumns(const std::vector<ListColumn>& columns);

  CSplitDoc* m_document;
  CListModel* m_model;
  QMenu* m_contextMenu;
  QString m_dayName;
  QBasicTimer m_refreshTimer;
  int m_refreshPeriod = 0;
  // Fetches and rebuilds the current users, keeping the selection (by
  // address) and the scroll position.
  void FetchCurrentUsers();

  // True while a request to the server runs; a refresh that comes due
  // meanwhile (a timer firing under an open error box) is skipped, so error
  // boxes never stack up.
  bool m_busy = false;
};
