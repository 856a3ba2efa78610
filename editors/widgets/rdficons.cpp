#include "editors/widgets/rdficons.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <array>

namespace {

constexpr int Size = 16;

const QColor Ink(0x30, 0x30, 0x30);
const QColor Paper(0xFF, 0xFF, 0xF4);
const QColor Sky(0x60, 0xA8, 0xF0);
const QColor Hill(0x38, 0xA0, 0x38);
const QColor Sun(0xF8, 0xD0, 0x30);
const QColor Led(0xF0, 0x40, 0x30);
const QColor Film(0x50, 0x50, 0x58);

// A landscape: sky, sun and a hill, in rect.
void Landscape(QPainter &p, const QRect &rect)
{
    p.fillRect(rect, Sky);
    p.setPen(Qt::NoPen);
    p.setBrush(Sun);
    p.drawEllipse(QRect(rect.right() - 4, rect.top() + 1, 3, 3));
    p.setBrush(Hill);
    const QPoint hill[] = {{rect.left(), rect.bottom() + 1}, {rect.left() + rect.width() / 3, rect.top() + rect.height() / 3},
                           {rect.left() + rect.width() * 2 / 3, rect.bottom() - rect.height() / 4},
                           {rect.right() + 1, rect.bottom() + 1}};
    p.drawPolygon(hill, 4);
}

// A sheet with lines of text, in rect.
void Page(QPainter &p, const QRect &rect)
{
    p.setPen(Ink);
    p.setBrush(Paper);
    p.drawRect(rect.adjusted(0, 0, -1, -1));
    for (int y = rect.top() + 3; y < rect.bottom() - 1; y += 2)
        p.drawLine(rect.left() + 2, y, rect.right() - 3 - (y % 3), y);
}

// A strip of film with holes along both edges, in rect.
void FilmStrip(QPainter &p, const QRect &rect)
{
    p.fillRect(rect, Film);
    p.setPen(Qt::NoPen);
    p.setBrush(Paper);
    for (int y = rect.top() + 1; y < rect.bottom(); y += 3) {
        p.drawRect(QRect(rect.left() + 1, y, 1, 1));
        p.drawRect(QRect(rect.right() - 1, y, 1, 1));
    }
}

QImage Draw(int index)
{
    QImage picture(Size, Size, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    switch (index) {
    case 0:  // the sign screen: a dark board of lit dots on a stand
        p.fillRect(QRect(0, 2, 16, 10), Ink);
        for (int y = 4; y < 11; y += 2)
            for (int x = 2; x < 15; x += 2)
                if ((x + y) % 4 != 0)
                    p.fillRect(QRect(x, y, 1, 1), Led);
        p.fillRect(QRect(7, 12, 2, 3), Ink);
        p.fillRect(QRect(4, 15, 8, 1), Ink);
        break;
    case 1:  // image task: a framed picture
        p.fillRect(QRect(0, 1, 16, 14), Ink);
        Landscape(p, QRect(1, 2, 14, 12));
        break;
    case 2:  // text task: a page with a large "T"
        Page(p, QRect(2, 0, 12, 16));
        p.fillRect(QRect(4, 3, 8, 2), Led);
        p.fillRect(QRect(7, 5, 2, 8), Led);
        break;
    case 3:  // animation task: a film strip with a picture in each frame
        FilmStrip(p, QRect(1, 0, 14, 16));
        Landscape(p, QRect(4, 1, 8, 6));
        Landscape(p, QRect(4, 9, 8, 6));
        break;
    case 4:  // image frame: a small picture
        p.fillRect(QRect(2, 3, 12, 10), Ink);
        Landscape(p, QRect(3, 4, 10, 8));
        break;
    case 5:  // text page: a sheet of lines
        Page(p, QRect(3, 1, 10, 14));
        break;
    case 6:  // animation frame: one frame cut from a strip
        FilmStrip(p, QRect(2, 3, 12, 10));
        Landscape(p, QRect(5, 4, 6, 8));
        break;
    case 7:  // sequence: pictures stacked one behind the other
        for (int i = 2; i >= 0; --i) {
            p.fillRect(QRect(i * 3, 6 - i * 3, 10, 10), Ink);
            p.fillRect(QRect(i * 3 + 1, 7 - i * 3, 8, 8), i == 0 ? Sky : Paper);
        }
        Landscape(p, QRect(1, 7, 8, 8));
        break;
    default:
        break;
    }
    p.end();
    return picture;
}

} // namespace

QIcon RdfNodeIcon(int index)
{
    if (index < 0 || index >= RdfIconCount)
        return QIcon();
    // Kept as images: they need no window system and may outlive the application.
    static const std::array<QImage, RdfIconCount> pictures = [] {
        std::array<QImage, RdfIconCount> made;
        for (int i = 0; i < RdfIconCount; ++i)
            made[size_t(i)] = Draw(i);
        return made;
    }();
    return QIcon(QPixmap::fromImage(pictures[size_t(index)]));
}
