#include "splitter.h"

#include <QFontMetrics>
#include <QMetaObject>

#include "selection_dlg.h"
#include "split_doc.h"

namespace quorin {

CSplitter::CSplitter(CSplitDoc* document, QWidget* parent)
    : QSplitter(Qt::Horizontal, parent), document_(document) {
  setChildrenCollapsible(false);
}

void CSplitter::CreateNavigationPane() {
  navigation_ = new CSelectionDlg(document_, this);
  insertWidget(0, navigation_);
  // Ideal width of column 0: 30 horizontal base units of the dialog font
  // (120 dialog units).
  const int ideal = 30 * QFontMetrics(navigation_->font()).averageCharWidth();
  navigation_->resize(ideal, navigation_->height());
  setStretchFactor(0, 0);
}

QWidget* CSplitter::GetPane(int row, int column) const {
  if (row != 0 || column < 0 || column >= count()) return nullptr;
  return widget(column);
}

bool CSplitter::SwitchView(int row, int column, const QMetaObject& viewClass, const QSize& initialSize) {
  if (row != 0 || column < 1) return false;
  QWidget* old = GetPane(row, column);
  if (old && old->metaObject() == &viewClass) return false;

  const QList<int> sizesBefore = sizes();

  // Created without a parent: the splitter adopts it in the pane's place.
  QObject* created = viewClass.newInstance(Q_ARG(CSplitDoc*, document_), Q_ARG(QWidget*, nullptr));
  auto* view = qobject_cast<QWidget*>(created);
  if (!view) {
    delete created;
    return false;
  }
  view->resize(initialSize);
  if (old) {
    replaceWidget(column, view);
    // The keyboard focus stays where it was (normally the navigation tree).
    old->hide();
    old->deleteLater();  // the document lives on in the main window
  } else {
    insertWidget(column, view);
  }
  setStretchFactor(column, 1);
  if (old && sizesBefore.size() == count()) setSizes(sizesBefore);
  view->show();
  view->update();
  return true;
}

}  // namespace quorin
