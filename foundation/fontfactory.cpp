#include "foundation/fontfactory.h"

#include "platform/codepage.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QHash>
#include <map>
#include <QImage>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>

namespace {

// "Times New Roman" is served by its metric-compatible twin.
void InstallSubstitutions()
{
    static std::once_flag once;
    std::call_once(once, [] { QFont::insertSubstitution("Times New Roman", "Liberation Serif"); });
}

// Glyphs are few per font, but fonts come and go with the documents; the cache
// starts over when it grows past this many entries or mask bytes (a large
// font's masks take a megabyte each).
constexpr qsizetype MaxCachedGlyphs = 32768;
constexpr qsizetype MaxCachedMaskBytes = qsizetype(64) << 20;

// The widest cell a glyph is looked for in, in font heights: far wider than
// any character, however wide the advance a font claims.
constexpr int MaxGlyphHeights = 16;

// Glyphs of one font, by outline flag and text.
using TFontGlyphs = QHash<QString, std::shared_ptr<const TGlyphInfo>>;

struct TGlyphCache {
    QMutex Lock;
    std::map<QString, TFontGlyphs> Fonts;  // by QFont::key(); a map keeps LastGlyphs valid
    qsizetype Count = 0;
    qsizetype MaskBytes = 0;
    // Drawing asks for one font many times in a row: comparing with the last
    // font is much cheaper than building its key.
    QFont LastFont;
    TFontGlyphs *LastGlyphs = nullptr;
    // Changes of the installed fonts so far. A glyph measured before one may
    // be that of a font that stood in for a missing one: none is kept across.
    std::atomic<int> FontsGeneration{0};

    void Clear()
    {
        Fonts.clear();
        LastGlyphs = nullptr;
        Count = 0;
        MaskBytes = 0;
    }
};

TGlyphCache &Cache();

void FontsChanged()
{
    TGlyphCache &cache = Cache();
    QMutexLocker lock(&cache.Lock);
    cache.Clear();
    ++cache.FontsGeneration;
}

TGlyphCache &Cache()
{
    static TGlyphCache cache;
    // Qt tells of fonts added while the program runs (an installation).
    // Asked for each glyph drawn and measured: a static's guard costs a
    // fraction of std::call_once.
    [[maybe_unused]] static const bool watching = [] {
        if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            QObject::connect(app, &QGuiApplication::fontDatabaseChanged, app, &FontsChanged);
        return true;
    }();
    return cache;
}

std::shared_ptr<TGlyphInfo> MeasureGlyph(const QFont &font, const QString &text, bool outlined)
{
    auto info = std::make_shared<TGlyphInfo>();
    const QFontMetrics fm(font);
    const int ascent = fm.ascent();
    const int cellHeight = std::max(0, fm.ascent() + fm.descent());
    info->Advance = fm.horizontalAdvance(text);

    // Render the cell and all the font says the ink covers (italics,
    // negative bearings, marks above the ascent), with room for the hinting
    // to move it; a big font's glyph is measured in little more than its
    // own area. What the library says is only a hint, bounded by the font's
    // size: a glyph no font draws comes with an empty box far away, and no
    // ink lies more than a font height outside the cell. The text's box
    // misses a mark that does not advance, the glyph's own box holds it.
    // Only coverage counts: one byte a pixel.
    const int reach = std::max(4, fm.height());
    const int room = std::max(4, fm.height() / 8);
    const int cellRight = std::clamp(info->Advance, 0, MaxGlyphHeights * reach);
    int left = -room, right = cellRight + room, top = -ascent - room, bottom = fm.descent() + room;
    for (const QRect &ink : {fm.boundingRect(text), text.size() == 1 ? fm.boundingRect(text.front()) : QRect()}) {
        if (ink.isEmpty())
            continue;
        left = std::max(-reach, std::min(left, ink.left() - room));
        right = std::min(cellRight + reach, std::max(right, ink.right() + 1 + room));
        top = std::max(-ascent - reach, std::min(top, ink.top() - room));
        bottom = std::min(fm.descent() + reach, std::max(bottom, ink.bottom() + 1 + room));
    }
    const int penX = -left;              // image column of the pen position
    const int cellTop = -top - ascent;  // image row of the cell's top
    const int width = right - left;
    const int height = bottom - top;
    QImage image(width, height, QImage::Format_Alpha8);
    if (image.isNull()) {
        // Too large to render (the font factory's sizes never are): a glyph
        // without ink that still advances.
        info->B = std::max(0, info->Advance);
        return info;
    }
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        PrepareTextPainter(p);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(penX, cellTop + ascent, text);
    }

    int first = width, last = -1;
    for (int y = 0; y < height; ++y) {
        const uchar *row = image.constScanLine(y);
        for (int x = 0; x < width; ++x)
            if (row[x] != 0) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    }

    int inkLeft;  // image column of mask column 0 (before the ring)
    if (last < 0) {
        info->A = 0;
        info->B = info->Advance;
        info->C = 0;
        inkLeft = penX;
    } else {
        info->A = first - penX;
        info->B = last - first + 1;
        info->C = info->Advance - info->A - info->B;
        inkLeft = first;
    }

    const int ring = outlined ? 1 : 0;
    info->MaskWidth = std::max(0, info->B) + 2 * ring;
    info->MaskHeight = cellHeight + 2 * ring;
    info->Mask.assign(size_t(info->MaskWidth) * size_t(info->MaskHeight), 0);
    if (last >= 0)
        for (int y = 0; y < cellHeight; ++y) {
            const uchar *row = image.constScanLine(cellTop + y);
            for (int x = 0; x < info->B; ++x)
                if (row[inkLeft + x] != 0)
                    info->Mask[size_t(y + ring) * info->MaskWidth + x + ring] = 1;
        }
    if (outlined) {
        info->B += 2;
        // Every background cell that touches ink on its left, right, top or
        // bottom side belongs to the ring.
        for (int y = 0; y < info->MaskHeight; ++y)
            for (int x = 0; x < info->MaskWidth; ++x) {
                uint8_t &cell = info->Mask[size_t(y) * info->MaskWidth + x];
                if (cell == 0 && (info->At(x - 1, y) == 1 || info->At(x + 1, y) == 1 ||
                                  info->At(x, y - 1) == 1 || info->At(x, y + 1) == 1))
                    cell = 2;
            }
    }
    return info;
}

} // namespace

int PointsToPixels(int points)
{
    // MulDiv(points, 96, 72): rounded half away from zero.
    const int64_t pixels = (std::abs(int64_t(points)) * 96 + 36) / 72;
    return int(std::clamp<int64_t>(pixels, 1, MaxFontPixels));
}

bool IsSignFontName(const QString &family)
{
    return family.startsWith(QLatin1String("JVT"), Qt::CaseInsensitive);
}

QFont MakeSignFont(const QString &family, int points, int style)
{
    QFont font(family);
    font.setPixelSize(PointsToPixels(points));
    font.setBold(style & fsBold);
    font.setItalic(style & fsItalic);
    font.setUnderline(style & fsUnderline);
    font.setStrikeOut(style & fsStrikeOut);
    PrepareSignFont(font);
    return font;
}

void PrepareSignFont(QFont &font)
{
    InstallSubstitutions();
    if (font.pixelSize() <= 0)
        font.setPixelSize(PointsToPixels(qRound(font.pointSizeF())));
    else if (font.pixelSize() > MaxFontPixels)
        font.setPixelSize(MaxFontPixels);
    QFont::StyleStrategy strategy = QFont::StyleStrategy(QFont::NoAntialias | QFont::NoSubpixelAntialias);
    if (IsSignFontName(font.family()))
        strategy = QFont::StyleStrategy(strategy | QFont::NoFontMerging);
    font.setStyleStrategy(strategy);
    font.setHintingPreference(QFont::PreferFullHinting);
    font.setKerning(false);
}

void PrepareTextPainter(QPainter &painter)
{
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    painter.setRenderHint(QPainter::Antialiasing, false);
}

void DrawCellText(QPainter &painter, int x, int y, const QString &text)
{
    painter.drawText(x, y + QFontMetrics(painter.font()).ascent(), text);
}

QString SingleByteText(const QFont &font, uint8_t byte)
{
    const char c = char(byte);
    const QString ansi = FromWindows1252(&c, 1);
    const QFontMetrics fm(font);
    if (!fm.inFontUcs4(ansi.at(0).unicode()) && fm.inFontUcs4(0xF000u + byte))
        return QString(QChar(char16_t(0xF000u + byte)));
    return ansi;
}

int FontsGeneration()
{
    return Cache().FontsGeneration;
}

std::shared_ptr<const TGlyphInfo> GlyphInfo(const QFont &font, const QString &text, bool outlined)
{
    const QString key = QLatin1Char(outlined ? '\x01' : '\x02') + text;
    TGlyphCache &cache = Cache();
    auto glyphsOf = [&cache](const QFont &f) -> TFontGlyphs & {
        if (!cache.LastGlyphs || !(f == cache.LastFont) || f.resolveMask() != cache.LastFont.resolveMask()) {
            cache.LastGlyphs = &cache.Fonts[f.key()];
            cache.LastFont = f;
        }
        return *cache.LastGlyphs;
    };
    int generation;
    {
        QMutexLocker lock(&cache.Lock);
        generation = cache.FontsGeneration;
        const TFontGlyphs &glyphs = glyphsOf(font);
        const auto it = glyphs.constFind(key);
        if (it != glyphs.constEnd())
            return it.value();
    }
    std::shared_ptr<const TGlyphInfo> info = MeasureGlyph(font, text, outlined);
    QMutexLocker lock(&cache.Lock);
    if (generation != cache.FontsGeneration)
        return info;  // measured while the fonts changed: perhaps in the old ones
    if (cache.Count >= MaxCachedGlyphs || cache.MaskBytes >= MaxCachedMaskBytes)
        cache.Clear();
    TFontGlyphs &glyphs = glyphsOf(font);
    if (!glyphs.contains(key)) {
        ++cache.Count;
        cache.MaskBytes += qsizetype(info->Mask.size());
    }
    glyphs.insert(key, info);
    return info;
}
