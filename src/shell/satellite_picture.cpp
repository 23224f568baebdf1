/*
 * Paints a small satellite with QPainter in a fixed 300 by 203 box and scales that box to the
 * sizes asked for. satellitePicture() stretches the box, with a starry gradient sky behind it,
 * over the whole pixmap, so a size of another shape distorts the drawing. programIcon() paints the
 * satellite alone at four square sizes, scaling both axes alike and centring the picture
 * vertically.
 */
#include "shell/satellite_picture.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace orvel2 {

namespace {

// Draws into a 300 x 203 box; callers scale.
void paintSatellite(QPainter& p, bool withBackground) {
    p.setRenderHint(QPainter::Antialiasing);
    if (withBackground) {
        // The gradient runs top to bottom over the box's full height.
        QLinearGradient sky(0, 0, 0, 203);
        sky.setColorAt(0, QColor(10, 16, 48));
        sky.setColorAt(1, QColor(30, 44, 96));
        p.fillRect(QRectF(0, 0, 300, 203), sky);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 200));
        const QPointF stars[] = {{20, 18},   {62, 40},  {250, 25},  {280, 70}, {35, 160},
                                 {270, 180}, {140, 15}, {190, 190}, {95, 185}, {230, 120}};
        for (const QPointF& star : stars)
            p.drawEllipse(star, 1.2, 1.2);
    }

    // Antennas first, so the body covers their roots.
    p.setPen(QPen(QColor(220, 220, 225), 2.5, Qt::SolidLine, Qt::RoundCap));
    // Each antenna leaves from near a corner of the front face drawn later, which hides where it
    // starts.
    p.drawLine(QPointF(130, 80), QPointF(95, 20));
    p.drawLine(QPointF(170, 80), QPointF(205, 20));
    p.drawLine(QPointF(130, 124), QPointF(95, 186));
    p.drawLine(QPointF(170, 124), QPointF(205, 186));

    // Solar panels, unfolded to both sides.
    const QColor cell(30, 60, 150), frame(190, 190, 200);
    // Panels span 12 to 112 and 188 to 288, so the booms below join them to the cube's sides at
    // 126 and 174.
    for (const double left : {12.0, 188.0}) {
        const QRectF panel(left, 84, 100, 36);
        p.setPen(QPen(frame, 2));
        p.setBrush(cell);
        p.drawRect(panel);
        p.setPen(QPen(QColor(90, 120, 200), 1));
        // Four dividers 20 units apart split each panel into five columns, and the line at 102,
        // midway between 84 and 120, into two rows.
        for (int i = 1; i < 5; ++i)
            p.drawLine(QPointF(left + 20 * i, 84), QPointF(left + 20 * i, 120));
        p.drawLine(QPointF(left, 102), QPointF(left + 100, 102));
    }
    p.setPen(QPen(frame, 3));
    p.drawLine(QPointF(112, 102), QPointF(126, 102));
    p.drawLine(QPointF(174, 102), QPointF(188, 102));

    // The cube, seen a little from above.
    QPainterPath top;
    // The top face rises 12 units up and 12 to the right from the front face's top edge; the side
    // face joins the same offset to its right edge, giving the view from above.
    top.moveTo(126, 78);
    top.lineTo(140, 66);
    top.lineTo(186, 66);
    top.lineTo(174, 78);
    top.closeSubpath();
    QPainterPath side;
    side.moveTo(174, 78);
    side.lineTo(186, 66);
    side.lineTo(186, 116);
    side.lineTo(174, 128);
    side.closeSubpath();
    p.setPen(QPen(QColor(60, 60, 70), 1.5));
    p.setBrush(QColor(200, 200, 205));
    p.drawPath(top);
    p.setBrush(QColor(150, 150, 160));
    p.drawPath(side);
    p.setBrush(QColor(180, 180, 188));
    // The front face is drawn last so that it covers the edges of the top and side faces where
    // they meet it.
    p.drawRect(QRectF(126, 78, 48, 50));
    p.setBrush(cell);
    p.drawRect(QRectF(134, 86, 32, 34));
}

}  // namespace

QPixmap satellitePicture(int width, int height) {
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // Unequal factors: a 600 by 203 pixmap stretches the drawing to twice its width and keeps its
    // height.
    painter.scale(width / 300.0, height / 203.0);
    paintSatellite(painter, true);
    return pixmap;
}

QIcon programIcon() {
    QIcon icon;
    for (const int size : {16, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        // The translation is applied before the scale, so it is in pixels: at size 48 the picture
        // is 48 × 203 / 300 = 32.48 pixels high and moves down (48 − 32.48) / 2 = 7.76.
        painter.translate(0, (size - size * 203.0 / 300.0) / 2);
        painter.scale(size / 300.0, size / 300.0);
        paintSatellite(painter, false);
        // The painter is ended before the pixmap is added, so the icon gets the finished drawing.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace orvel2
