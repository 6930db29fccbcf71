// Dialog units: the console's panels are laid out from templates whose
// positions count in quarters of the dialog font's average character width
// and eighths of its height, so that texts fit whatever face stands in for
// the template's font.
#pragma once

#include <QFont>
#include <QRect>

namespace quorin {

// Pixels of a rectangle given in the dialog units of `font`.
QRect DialogUnitsRect(const QFont& font, int x, int y, int width, int height);

}  // namespace quorin
