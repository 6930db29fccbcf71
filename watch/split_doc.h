// The document that every view of the right pane is attached to. It holds
// no data and is never loaded or saved: the views fetch what they show.
#pragma once

#include <QObject>

class CSplitDoc : public QObject {
  Q_OBJECT
 public:
  explicit CSplitDoc(QObject* parent = nullptr) : QObject(parent) {}
};
