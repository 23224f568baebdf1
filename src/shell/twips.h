#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QRect>

namespace orvel2 {

// Window geometry is laid out in twips; 15 twips make one pixel.
constexpr int twips(int value) {
    return value / 15;
}

inline QRect twipsRect(int left, int top, int width, int height) {
    return {twips(left), twips(top), twips(width), twips(height)};
}

// The layout's sans-serif font at `points`: Liberation Sans, which keeps the metrics the layout
// was made for, else the system's sans-serif.
inline QFont sansSerif(double points, bool bold = false) {
    QFont font;
    font.setFamilies(
        {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("Sans Serif")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// `font` narrowed, where the system's font runs wider than the layout was made for, until
// `text` fits into `width` pixels.
inline QFont narrowedToFit(QFont font, const QString& text, int width) {
    for (int stretch = 100; stretch > 70; stretch -= 2) {
        font.setStretch(stretch);
        if (QFontMetrics(font).horizontalAdvance(text) <= width) break;
    }
    return font;
}

}  // namespace orvel2
