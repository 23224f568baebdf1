#pragma once

#include <QIcon>
#include <QPixmap>

namespace orvel2 {

// A small cube-shaped satellite with four antennas and unfolded solar panels, drawn in code.
QPixmap satellitePicture(int width = 300, int height = 203);
QIcon programIcon();

}  // namespace orvel2
