/*
 * Paints the window's picture lists in code. Six painter functions each draw one shape on a 32 x
 * 32 grid, and the constructor runs every painter once with each of the five base colours. The
 * outer loop runs over pictures and the inner loop over colours, which fixes the index order
 * picture * 5 + colour that TListImages uses. For example, PaintPlug (index 3) in Green (index 2)
 * lands at 3 * 5 + 2 = 17. Outlines and shading come from the base colour through darker and
 * lighter, so each painter serves all five colours.
 */
#include "console/images.h"

#include <array>

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

namespace orvik::console {

namespace {

// Base colours in TListImages order: Gray, Blue, Green, Orange, Red.
const std::array<QColor, 5> kColours{QColor(0x6e, 0x75, 0x7c), QColor(0x1f, 0x6f, 0xd0), QColor(0x23, 0x9b, 0x45),
                                     QColor(0xf0, 0x8a, 0x00), QColor(0xd3, 0x2f, 0x2f)};

// Every picture is drawn on a 32 x 32 grid; the painter is scaled to the
// list's size.

void PaintError(QPainter& p, const QColor& c) {
    // darker(130) divides the brightness by 1.3, giving an outline a little darker than the fill.
    p.setPen(QPen(c.darker(130), 1.5));
    p.setBrush(c);
    p.drawEllipse(QRectF(3, 3, 26, 26));
    p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(16, 9), QPointF(16, 18));
    // With a 4-wide pen and round cap, a single point draws a dot, giving an exclamation mark
    // under the stroke.
    p.drawPoint(QPointF(16, 23.5));
}

void PaintList(QPainter& p, const QColor& c) {
    p.setPen(QPen(c.darker(140), 1.5));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(5, 2.5, 22, 27), 2, 2);
    p.setPen(QPen(c, 2.5, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 4; ++i) {
        // Four rows 5.5 apart, at y = 9, 14.5, 20 and 25.5, each with a dot at x = 10 and a line
        // from x = 14 to 23.
        const qreal y = 9 + i * 5.5;
        p.drawPoint(QPointF(10, y));
        p.drawLine(QPointF(14, y), QPointF(23, y));
    }
}

void PaintFolder(QPainter& p, const QColor& c) {
    QPainterPath back;
    back.moveTo(2.5, 8);
    back.lineTo(2.5, 26.5);
    back.lineTo(29.5, 26.5);
    back.lineTo(29.5, 10);
    back.lineTo(15, 10);
    back.lineTo(12, 6);
    back.lineTo(4.5, 6);
    back.closeSubpath();
    p.setPen(QPen(c.darker(150), 1.5));
    p.setBrush(c.darker(115));
    p.drawPath(back);
    // The front flap is drawn after the back, so it covers the back's lower part.
    QPainterPath front;
    front.moveTo(2.5, 26.5);
    front.lineTo(6.5, 14);
    front.lineTo(31, 14);
    front.lineTo(29.5, 26.5);
    front.closeSubpath();
    p.setBrush(c.lighter(125));
    p.drawPath(front);
}

void PaintPlug(QPainter& p, const QColor& c) {
    p.setPen(QPen(c.darker(150), 1.5));
    // Prongs.
    p.setBrush(QColor(0xb0, 0xb0, 0xb0));
    p.drawRect(QRectF(10, 2.5, 3.5, 8));
    p.drawRect(QRectF(18.5, 2.5, 3.5, 8));
    // Body.
    p.setBrush(c);
    QPainterPath body;
    body.moveTo(6, 10);
    body.lineTo(26, 10);
    body.lineTo(26, 16);
    body.quadTo(26, 23, 19, 23);
    body.lineTo(13, 23);
    body.quadTo(6, 23, 6, 16);
    body.closeSubpath();
    p.drawPath(body);
    // Cable.
    p.setPen(QPen(c.darker(150), 3.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    QPainterPath cable;
    cable.moveTo(16, 23);
    cable.cubicTo(16, 29, 24, 26, 27, 30);
    p.drawPath(cable);
}

void PaintSave(QPainter& p, const QColor& c) {
    QPainterPath disk;
    disk.moveTo(3, 3);
    disk.lineTo(24, 3);
    disk.lineTo(29, 8);
    disk.lineTo(29, 29);
    disk.lineTo(3, 29);
    disk.closeSubpath();
    p.setPen(QPen(c.darker(150), 1.5));
    p.setBrush(c);
    p.drawPath(disk);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(8, 3, 15, 9));
    p.setBrush(c.darker(130));
    p.drawRect(QRectF(18, 4.5, 3, 6));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(7, 17, 18, 12));
    p.setPen(QPen(c.lighter(120), 1.2));
    p.drawLine(QPointF(10, 21), QPointF(22, 21));
    p.drawLine(QPointF(10, 25), QPointF(22, 25));
}

void PaintDatabase(QPainter& p, const QColor& c) {
    const QColor dark = c.darker(150);
    p.setPen(QPen(dark, 1.5));
    p.setBrush(c);
    // Body from the bottom ellipse up to the top one.
    QPainterPath body;
    body.moveTo(5, 7);
    body.lineTo(5, 25);
    // arcTo starts at 180 degrees (the left end) and sweeps 180 degrees through the bottom to the
    // right end, forming the rounded base.
    body.arcTo(QRectF(5, 21, 22, 8), 180, 180);
    body.lineTo(27, 7);
    body.closeSubpath();
    p.drawPath(body);
    // Two bands and the top.
    p.setBrush(Qt::NoBrush);
    // drawArc takes angles in sixteenths of a degree, hence 180 * 16 for the lower half of each
    // band ellipse.
    p.drawArc(QRectF(5, 9, 22, 8), 180 * 16, 180 * 16);
    p.drawArc(QRectF(5, 15, 22, 8), 180 * 16, 180 * 16);
    p.setBrush(c.lighter(140));
    // The top ellipse comes last so that it covers the body's flat top edge.
    p.drawEllipse(QRectF(5, 3, 22, 8));
}

using TPainterFn = void (*)(QPainter&, const QColor&);
// The order must match the picture groups of TListImages: Error, List, Folder, Plug, Save,
// Database.
constexpr std::array<TPainterFn, 6> kPictures{PaintError, PaintList, PaintFolder, PaintPlug, PaintSave, PaintDatabase};

}  // namespace

TImageList::TImageList(int ASize) : FSize(ASize) {
    // 6 pictures x 5 colours = Count (30).
    FPictures.reserve(Count);
    for (TPainterFn paint : kPictures) {
        for (const QColor& colour : kColours) {
            QPixmap pixmap(ASize, ASize);
            // A transparent fill leaves only the painted shape opaque.
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            // Maps the 32-unit grid onto the pixmap. For ASize 16 the factor is 0.5, so the error
            // disc at (3, 3, 26, 26) becomes (1.5, 1.5, 13, 13).
            painter.scale(ASize / 32.0, ASize / 32.0);
            paint(painter, colour);
            // The painter is ended before the pixmap is moved into the vector, while it would
            // otherwise still be painting on it.
            painter.end();
            FPictures.push_back(std::move(pixmap));
        }
    }
}

}  // namespace orvik::console
