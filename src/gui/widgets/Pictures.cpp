/*
 * Paints vector pictures into images and collects them into icons. Each icon function passes a
 * list of pixel sizes to iconOf, which calls render once per size; render scales a painter from
 * grid units to pixels and hands it to the matching draw function. The draw functions therefore
 * work only in grid units, and pen widths scale along with the shapes. They leave their pen, brush
 * and transform changed, which is harmless because each render uses a new painter for a single
 * picture.
 */
#include "Pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QtMath>

#include <initializer_list>

namespace Pictures {
namespace {

// The toolbar pictures are drawn on a 16-unit grid, the program icon on a 32-unit one.
constexpr qreal SmallGrid = 16.0;
constexpr qreal LargeGrid = 32.0;

// Angles run counter-clockwise from three o'clock. The sine is subtracted because y grows
// downwards on the image: centre (8, 8), radius 5 and 90 degrees give (8, 3), the top of the
// circle.
QPointF onCircle(QPointF centre, qreal radius, qreal degrees)
{
    const qreal a = qDegreesToRadians(degrees);
    return centre + QPointF(radius * qCos(a), -radius * qSin(a));
}

// An arc running counter-clockwise from `from` through `sweep` degrees, with an arrowhead at its
// far end pointing along the direction of travel.
void arrowArc(QPainter& p, QPointF centre, qreal radius, qreal from, qreal sweep, qreal head)
{
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    QPainterPath arc;
    arc.arcMoveTo(box, from);
    arc.arcTo(box, from, sweep);
    p.setBrush(Qt::NoBrush);
    p.drawPath(arc);

    // The arrowhead's base sits on the arc's end and its point reaches `head` units further.
    // `along` is the derivative of the circle position by angle, so it is the tangent for a
    // positive sweep; at 150 degrees it is about (-0.5, 0.87), down and to the left. `outward` is
    // the radius direction, at right angles to it, and spreads the base.
    const qreal end = qDegreesToRadians(from + sweep);
    const QPointF tip = onCircle(centre, radius, from + sweep);
    const QPointF along(-qSin(end), -qCos(end));
    const QPointF outward(qCos(end), -qSin(end));
    const QPolygonF triangle{tip + along * head, tip + outward * head * 0.95,
                             tip - outward * head * 0.95};
    p.setBrush(p.pen().color());
    // Only the pen is put back by the restore, so that a second arc can be stroked with it; the
    // brush was set before the save and stays filled, which is why each arc first sets NoBrush.
    p.save();
    p.setPen(Qt::NoPen);
    p.drawPolygon(triangle);
    p.restore();
}

void drawRestart(QPainter& p)
{
    const QColor green(0x23, 0x8a, 0x3c);
    p.setPen(QPen(green, 1.9, Qt::SolidLine, Qt::FlatCap));
    const QPointF centre(8, 8);
    // The arcs cover 15 to 150 and 195 to 330 degrees, half a turn apart. The 45-degree gaps
    // between them leave room for the arrowheads.
    arrowArc(p, centre, 5.0, 15, 135, 2.6);
    arrowArc(p, centre, 5.0, 195, 135, 2.6);
}

void drawClear(QPainter& p)
{
    // The broom is drawn upright around its own origin and tilted by this transform. With y
    // pointing down, a positive angle turns clockwise, so the handle's end at (0, -8.6) lands near
    // (14.7, 1.3), the top right corner.
    p.translate(8.6, 7.4);
    p.rotate(45);
    // Handle, pointing up and to the right.
    p.setPen(QPen(QColor(0x6d, 0x43, 0x1d), 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(0, -8.6), QPointF(0, 0.3));
    p.setPen(QPen(QColor(0xa8, 0x6e, 0x34), 0.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(-0.25, -8.3), QPointF(-0.25, -0.2));

    // The straw head, widening towards the floor.
    const QPolygonF head{QPointF(-2.1, 1.3), QPointF(2.1, 1.3), QPointF(3.7, 7.2),
                         QPointF(-3.7, 7.2)};
    QLinearGradient straw(QPointF(-3.7, 0), QPointF(3.7, 0));
    straw.setColorAt(0.0, QColor(0xf6, 0xd3, 0x65));
    straw.setColorAt(1.0, QColor(0xd9, 0xa4, 0x2a));
    p.setPen(QPen(QColor(0x9a, 0x6a, 0x10), 0.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(straw);
    p.drawPolygon(head);
    p.setPen(QPen(QColor(0xa8, 0x78, 0x1c), 0.55, Qt::SolidLine, Qt::RoundCap));
    // The two factors fan the straw lines out with the head: the one for -1.6 runs from x = -1.2
    // at the top to -2.16 at the bottom.
    for (qreal x : {-1.6, 0.0, 1.6})
        p.drawLine(QPointF(x * 0.75, 2.6), QPointF(x * 1.35, 6.7));

    // The binding that holds the straw to the handle.
    p.setPen(QPen(QColor(0x8e, 0x1f, 0x1f), 0.6));
    // Painted last, since it has to cover both the lower end of the handle and the top edge of the
    // head.
    p.setBrush(QColor(0xd0, 0x3a, 0x2f));
    p.drawRoundedRect(QRectF(-2.4, -0.2, 4.8, 1.9), 0.5, 0.5);
}

void drawSave(QPainter& p)
{
    const QColor edge(0x1a, 0x35, 0x66);
    QPainterPath body;
    body.moveTo(2.5, 1.5);
    body.lineTo(12.2, 1.5);
    // The top right corner is cut off straight, while the other three are rounded by quadTo. The
    // last curve ends at the starting point, so the outline is closed.
    body.lineTo(14.5, 3.8);
    body.lineTo(14.5, 13.5);
    body.quadTo(14.5, 14.5, 13.5, 14.5);
    body.lineTo(2.5, 14.5);
    body.quadTo(1.5, 14.5, 1.5, 13.5);
    body.lineTo(1.5, 2.5);
    body.quadTo(1.5, 1.5, 2.5, 1.5);
    QLinearGradient blue(QPointF(0, 1.5), QPointF(0, 14.5));
    blue.setColorAt(0.0, QColor(0x4a, 0x7f, 0xd0));
    blue.setColorAt(1.0, QColor(0x2a, 0x56, 0xa4));
    p.setPen(QPen(edge, 1.0, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    p.setBrush(blue);
    p.drawPath(body);

    // The metal shutter with its window.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xd4, 0xd8, 0xde));
    p.drawRect(QRectF(4.5, 2.0, 7.0, 4.3));
    p.setBrush(edge);
    p.drawRect(QRectF(8.6, 2.8, 1.7, 2.7));

    // The paper label.
    p.setPen(QPen(QColor(0x9a, 0xa6, 0xb8), 0.5));
    p.setBrush(QColor(0xfb, 0xfb, 0xf8));
    p.drawRoundedRect(QRectF(3.6, 8.4, 8.8, 5.6), 0.5, 0.5);
    p.setPen(QPen(QColor(0x8c, 0x9b, 0xb3), 0.7));
    p.drawLine(QPointF(4.8, 10.2), QPointF(11.2, 10.2));
    p.drawLine(QPointF(4.8, 12.2), QPointF(11.2, 12.2));
}

QPolygonF octagon(QPointF centre, qreal radius)
{
    QPolygonF shape;
    // Starting at 22.5 degrees puts the corners either side of the axes, so the octagon has flat
    // edges at the top, bottom and sides instead of points.
    for (int i = 0; i < 8; ++i)
        shape << onCircle(centre, radius, 22.5 + 45.0 * i);
    return shape;
}

void drawInterrupt(QPainter& p)
{
    const QPointF centre(8, 8);
    QLinearGradient red(QPointF(0, 1), QPointF(0, 15));
    red.setColorAt(0.0, QColor(0xef, 0x4b, 0x3f));
    red.setColorAt(1.0, QColor(0xc1, 0x1f, 0x1f));
    p.setPen(QPen(QColor(0x86, 0x12, 0x12), 0.9, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    p.setBrush(red);
    p.drawPolygon(octagon(centre, 7.3));
    p.setPen(QPen(QColor(255, 255, 255, 235), 0.8, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(octagon(centre, 6.0));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(5.2, 5.2, 5.6, 5.6), 0.6, 0.6);
}

void drawProgram(QPainter& p)
{
    // A console window: a prompt over the wave of a computed signal.
    QLinearGradient night(QPointF(0, 1), QPointF(0, 31));
    night.setColorAt(0.0, QColor(0x2b, 0x63, 0xb0));
    night.setColorAt(1.0, QColor(0x10, 0x2d, 0x5e));
    p.setPen(QPen(QColor(0x0b, 0x1f, 0x42), 1.0));
    p.setBrush(night);
    p.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 6, 6);

    p.setPen(QPen(QColor(0xff, 0xa6, 0x1a), 2.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF{QPointF(6.5, 6.5), QPointF(11.5, 10.5), QPointF(6.5, 14.5)});
    p.setPen(QPen(QColor(0xf2, 0xf6, 0xfc), 2.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(14.5, 14.5), QPointF(20.5, 14.5));

    QPainterPath wave;
    // One full sine period in 48 steps, with x from 5 to 27. The sine is subtracted so the wave
    // rises first: at i = 12 it peaks at y = 18.3, above the middle line of 22.5.
    for (int i = 0; i <= 48; ++i) {
        const qreal x = 5.0 + 22.0 * i / 48.0;
        const qreal y = 22.5 - 4.2 * qSin(2.0 * M_PI * i / 48.0);
        if (i == 0)
            wave.moveTo(x, y);
        else
            wave.lineTo(x, y);
    }
    p.setPen(QPen(QColor(0x7c, 0xd6, 0xff), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(wave);
}

QIcon iconOf(Picture picture, std::initializer_list<int> sizes)
{
    QIcon icon;
    // Every size is painted anew from the shapes instead of being scaled from one bitmap, which
    // keeps the edges sharp.
    for (int size : sizes)
        icon.addPixmap(QPixmap::fromImage(render(picture, size)));
    return icon;
}

} // namespace

QImage render(Picture picture, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it must be cleared before anything is blended
    // onto it.
    image.fill(Qt::transparent);
    // Such a size makes a null image, on which a painter cannot be opened; the caller gets that
    // null image back.
    if (size <= 0)
        return image;
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal grid = picture == Picture::Program ? LargeGrid : SmallGrid;
    // At size 24, for example, a small-grid picture is scaled by 1.5 and the program icon by 0.75,
    // so each fills the same square.
    p.scale(size / grid, size / grid);
    switch (picture) {
    case Picture::Program:
        drawProgram(p);
        break;
    case Picture::Restart:
        drawRestart(p);
        break;
    case Picture::Clear:
        drawClear(p);
        break;
    case Picture::Save:
        drawSave(p);
        break;
    case Picture::Interrupt:
        drawInterrupt(p);
        break;
    }
    return image;
}

QIcon programIcon()
{
    // The larger sizes are added only here; the other icons stop at 48.
    return iconOf(Picture::Program, {16, 24, 32, 48, 64, 128, 256});
}

QIcon restartIcon()
{
    return iconOf(Picture::Restart, {16, 24, 32, 48});
}

QIcon clearIcon()
{
    return iconOf(Picture::Clear, {16, 24, 32, 48});
}

QIcon saveIcon()
{
    return iconOf(Picture::Save, {16, 24, 32, 48});
}

QIcon interruptIcon()
{
    return iconOf(Picture::Interrupt, {16, 24, 32, 48});
}

} // namespace Pictures
