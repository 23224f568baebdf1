#pragma once

#include <QFont>
#include <QRect>

namespace orvel2 {

// Window geometry is laid out in twips; 15 twips make one pixel.
constexpr int twips(int value) {
    return value / 15;
}

inline QRect twipsRect(int left, int top, int width, int height) {
    return {twips(left), twips(top), twips(width), twips(height)};
}

// The system's sans-serif font at `points`.
inline QFont sansSerif(double points, bool bold = false) {
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

}  // namespace orvel2
