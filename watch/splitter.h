// The main window's client area: one row, two columns. Column 0 holds the
// navigation pane, column 1 the view that the navigation switches.
#pragma once

#include <QSplitter>

class CSelectionDlg;
class CSplitDoc;
struct QMetaObject;

class CSplitter : public QSplitter {
  Q_OBJECT
 public:
  CSplitter(CSplitDoc* document, QWidget* parent = nullptr);

  void CreateNavigationPane();
  CSelectionDlg* NavigationPane() const { return m_navigation; }

  // Widget in the pane (row 0 only), or nullptr.
  QWidget* GetPane(int row, int column) const;

  // Puts a new view of `viewClass` (a view with an invokable constructor
  // taking the document and the parent) in the pane. False, and nothing
  // changed, when the pane already holds a view of that class.
  bool SwitchView(int row, int column, const QMetaObject& viewClass, const QSize& initialSize);

 private:
  CSplitDoc* m_document;
  CSelectionDlg* m_navigation = nullptr;
};
