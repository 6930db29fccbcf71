// CSplitter: the main window's client area, one row and two columns.
// Column 0 holds the navigation pane, column 1 the view that the main frame
// switches. Both panes are attached to the main window's document.
#pragma once

#include <QSplitter>

struct QMetaObject;

namespace quorin {

class CSelectionDlg;
class CSplitDoc;

class CSplitter : public QSplitter {
  Q_OBJECT
 public:
  explicit CSplitter(CSplitDoc* document, QWidget* parent = nullptr);

  void CreateNavigationPane();
  CSelectionDlg* NavigationPane() const { return navigation_; }

  // Widget in the pane (row 0 only), or nullptr.
  QWidget* GetPane(int row, int column) const;

  // Puts a new view of `viewClass` (a view with an invokable constructor
  // taking the document and the parent) in the pane. False, and nothing
  // changed, when the pane already holds a view of that class.
  bool SwitchView(int row, int column, const QMetaObject& viewClass, const QSize& initialSize);

  // The right pane as a `View`, switched to that class first when it holds
  // another; nullptr when the view cannot be made.
  template <class View>
  View* ShowView() {
    SwitchView(0, 1, View::staticMetaObject, QSize(10, 10));
    return qobject_cast<View*>(GetPane(0, 1));
  }

 private:
  CSplitDoc* document_;
  CSelectionDlg* navigation_ = nullptr;
};

}  // namespace quorin
