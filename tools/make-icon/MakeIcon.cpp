// make-icon SIZE OUT.png
// Draws the program's icon, SIZE x SIZE pixels: a navy diskette (cut
// corner, metal shutter, white label) with a green arrow pointing into it,
// the product button's green. Every shape is scaled from a 64-unit grid, so
// each size is drawn, not resampled.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    const int size = argc == 3 ? std::atoi(argv[1]) : 0;
    if (size < 16 || size > 1024) {
        std::fprintf(stderr, "usage: make-icon SIZE OUT.png (SIZE 16 to 1024)\n");
        return 2;
    }
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);

    // The disk's body with its cut top-right corner.
    QPainterPath body;
    body.moveTo(6, 4);
    body.lineTo(50, 4);
    body.lineTo(60, 14);
    body.lineTo(60, 58);
    body.quadTo(60, 60, 58, 60);
    body.lineTo(6, 60);
    body.quadTo(4, 60, 4, 58);
    body.lineTo(4, 6);
    body.quadTo(4, 4, 6, 4);
    p.setPen(QPen(QColor(0x10, 0x18, 0x40), 1.5));
    p.setBrush(QColor(0x1f, 0x2f, 0x80));
    p.drawPath(body);

    // The shutter, with its window.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xc8, 0xcc, 0xd4));
    p.drawRect(QRectF(16, 4, 28, 18));
    p.setBrush(QColor(0x1f, 0x2f, 0x80));
    p.drawRect(QRectF(34, 7, 6, 12));

    // The label.
    p.setBrush(QColor(0xf4, 0xf4, 0xf0));
    p.drawRoundedRect(QRectF(12, 30, 40, 26), 2, 2);

    // The green arrow into the disk: backing up.
    QPolygonF arrow;
    arrow << QPointF(27, 32) << QPointF(37, 32) << QPointF(37, 42) << QPointF(44, 42) << QPointF(32, 54)
          << QPointF(20, 42) << QPointF(27, 42);
    p.setPen(QPen(QColor(0x0a, 0x50, 0x0a), 1.2));
    p.setBrush(QColor(0x22, 0xa0, 0x22));
    p.drawPolygon(arrow);
    p.end();

    if (!image.save(argv[2], "PNG")) {
        std::fprintf(stderr, "make-icon: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
