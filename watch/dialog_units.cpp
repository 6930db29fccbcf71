#include "dialog_units.h"

#include <QFontMetrics>
#include <QString>

namespace quorin {

QRect DialogUnitsRect(const QFont& font, int x, int y, int width, int height) {
  // The average character width is that of the 52 Latin letters, rounded.
  const QFontMetrics metrics(font);
  const int baseX =
      (metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 + 1) / 2;
  const int baseY = metrics.height();
  return QRect(x * baseX / 4, y * baseY / 8, width * baseX / 4, height * baseY / 8);
}

}  // namespace quorin
