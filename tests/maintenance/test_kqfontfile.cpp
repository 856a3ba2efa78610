// Sign font files built by hand from the file layout, and the two font lists.
#include "foundation/common.h"
#include "foundation/kqstream.h"
#include "maintenance/kqfontfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Encodes a 32-bit value little-endian, lowest byte first: u32(0x12345678) gives the bytes 78 56
// 34 12. The tests use it for chunk lengths, check values and header words.
QByteArray u32(uint32_t v)
{
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    return QByteArray(b, 4);
}

// Every font file must start with these eight bytes. The "wrong signature" case changes one of
// them, and the "short signature" case keeps only the first five.
const QByteArray Signature("\x89KQF\r\n\x1a\n", 8);

// One chunk: length, type, data, a check value we never verify.
QByteArray chunk(const char *type, const QByteArray &data, uint32_t check = 0x12345678)
{
    // The length field counts only the data, not the type or the check value. chunk("FEND", {}) is
    // therefore 12 bytes: a length of 0, four type bytes and four check bytes.
    return u32(uint32_t(data.size())) + QByteArray(type, 4) + data + u32(check);
}

QByteArray text(const char *keyword, const QByteArray &value)
{
    // The keyword and the value are joined by one zero byte, so text("FontName", "SS7") carries 8
    // + 1 + 3 = 12 data bytes.
    return chunk("tEXt", QByteArray(keyword) + '\0' + value);
}

QByteArray font(const char *name)
{
    // The smallest whole font the loader accepts: the signature, the name, one ten-byte glyph
    // chunk and the end mark. Other tests cut or chop it to build damaged files.
    return Signature + text("FontName", name) + chunk("FDAT", QByteArray(10, 'g')) + chunk("FEND", {});
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // An ASSERT in a void helper returns only from the helper. A failed open skips the write, but
    // the calling test goes on and fails later on the missing content.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Collects what a load failure would show.
struct ReportSink {
    QStringList shown;
    ReportSink()
    {
        // Replaces the global reporter for the sink's lifetime. The lambda captures this, so the
        // destructor must clear the reporter before the sink goes away. With two sinks alive at
        // once, only the later one would collect.
        TKQFontFile::SetErrorReporter([this](const QString &caption, const QString &text) {
            shown << caption + ": " + text;
        });
    }
    ~ReportSink() { TKQFontFile::SetErrorReporter({}); }
};

TEST(KQFontFile, NewObjectDefaults)
{
    TKQFontFile f;
    EXPECT_EQ(f.FontName, "Untitled");
    EXPECT_EQ(f.Header, (std::array<uint32_t, 6>{769, 0, 32, 0, 1, 8}));
    EXPECT_TRUE(f.GlyphData.isEmpty());
}

TEST(KQFontFile, ReadsNameHeaderAndGlyphs)
{
    QByteArray header;
    for (uint32_t w : {1u, 2u, 3u, 4u, 5u, 6u})
        header += u32(w);
    // The header chunk is 30 bytes: six 4-byte words fill Header, and the six trailing bytes must
    // be skipped.
    header += QByteArray(6, '\xEE');  // 30 bytes: the rest is skipped
    // The loader must ignore a text chunk with another keyword and skip the unknown "zzZZ" chunk
    // by its length. It must append the two FDAT data in file order, 100 'a' then 50 'b'.
    const QByteArray bytes = Signature + text("Author", "someone") + text("FontName", "SS7")
                             + chunk("FHDR", header) + chunk("zzZZ", "unknown") + chunk("FDAT", QByteArray(100, 'a'))
                             + chunk("FDAT", QByteArray(50, 'b')) + chunk("FEND", {});
    TKQFontFile f;
    // The streamed ErrorMessage shows why a load failed in the test output.
    ASSERT_TRUE(f.LoadFromBytes(bytes)) << f.ErrorMessage.toStdString();
    EXPECT_EQ(f.FontName, "SS7");
    EXPECT_EQ(f.Header, (std::array<uint32_t, 6>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(f.GlyphData, QByteArray(100, 'a') + QByteArray(50, 'b'));
}

TEST(KQFontFile, OtherKeywordLeavesName)
{
    TKQFontFile f;
    ASSERT_TRUE(f.LoadFromBytes(Signature + text("Author", "x") + chunk("FEND", {})));
    EXPECT_EQ(f.FontName, "Untitled");
    // Loading clears the header before reading.
    EXPECT_EQ(f.Header, (std::array<uint32_t, 6>{}));
}

TEST(KQFontFile, ShortHeaderFillsLeadingWords)
{
    TKQFontFile f;
    // A 6-byte header: the first word is 7, and the two bytes 09 00 become the low bytes of the
    // second word, giving 9. Words three to six stay zero because loading cleared them.
    ASSERT_TRUE(f.LoadFromBytes(Signature + chunk("FHDR", u32(7) + QByteArray("\x09\x00", 2)) + chunk("FEND", {})));
    EXPECT_EQ(f.Header, (std::array<uint32_t, 6>{7, 9, 0, 0, 0, 0}));
}

TEST(KQFontFile, CheckValueIsNotVerified)
{
    TKQFontFile f;
    // Check values of 0 and 0xFFFFFFFF are both accepted. The 13 data bytes are "FontName", the
    // zero byte and "SF10".
    EXPECT_TRUE(f.LoadFromBytes(Signature + chunk("tEXt", QByteArray("FontName\0SF10", 13), 0) + chunk("FEND", {}, 0xFFFFFFFF)));
    EXPECT_EQ(f.FontName, "SF10");
    // The end mark's check value may be missing at the very end of the file.
    const QByteArray noCheck = font("SF10").chopped(4);
    // chopped(4) removes the last four bytes of font(), which are the FEND check value.
    EXPECT_TRUE(f.LoadFromBytes(noCheck));
}

TEST(KQFontFile, DamagedFilesAreInvalid)
{
    const QByteArray good = font("SS8");
    // The prefix up to and including the name chunk. Cuts made after it show that a name already
    // read survives the failure.
    const QByteArray afterName = Signature + text("FontName", "SS8");
    struct Case {
        const char *what;
        QByteArray bytes;
        const char *name;  // the name kept after the failure
    } cases[] = {
        {"empty", {}, "Untitled"},
        {"short signature", Signature.left(5), "Untitled"},
        {"wrong signature", QByteArray("\x89KQG\r\n\x1a\n", 8) + good.mid(8), "Untitled"},
        {"no end mark", afterName, "SS8"},
        {"cut inside the glyph chunk", good.left(good.size() - 20), "SS8"},
        {"cut inside a chunk head", good.left(afterName.size() + 5), "SS8"},
        {"length beyond the file", afterName + u32(0xFFFFFFF0) + "FDAT" + QByteArray(16, 'x'), "SS8"},
    };
    // Each case needs a false result and a non-empty message. Cases that fail at the signature
    // keep "Untitled"; later ones keep "SS8". "cut inside a chunk head" keeps the 4-byte length
    // and one type byte.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TKQFontFile f;
        EXPECT_FALSE(f.LoadFromBytes(c.bytes));
        EXPECT_FALSE(f.ErrorMessage.isEmpty());
        EXPECT_EQ(f.FontName, c.name);
    }
    // A text chunk without the end of its keyword is skipped like any other.
    TKQFontFile f;
    // The 8 data bytes "FontName" hold no zero byte, so no keyword end is found and the chunk is
    // passed over.
    EXPECT_TRUE(f.LoadFromBytes(Signature + chunk("tEXt", "FontName") + chunk("FEND", {})));
    EXPECT_EQ(f.FontName, "Untitled");
}

TEST(KQFontFile, UnreadableFileIsReportedOnce)
{
    // The sink must exist before loading so that the report for the missing file is counted.
    ReportSink sink;
    QTemporaryDir dir;
    TKQFontFile f;
    EXPECT_FALSE(f.LoadFromFile(dir.filePath("missing.kqf")));
    ASSERT_EQ(sink.shown.size(), 1);
    EXPECT_TRUE(sink.shown[0].startsWith("Error: ")) << sink.shown[0].toStdString();
    EXPECT_EQ(f.FontName, "Untitled");

    // A wrong signature or a damaged file is invalid without a message.
    writeFile(dir.filePath("bad.kqf"), QByteArray("not a font"));
    // Bad content and a good file add nothing to the sink, so the count stays at the one report
    // from the missing file.
    EXPECT_FALSE(f.LoadFromFile(dir.filePath("bad.kqf")));
    writeFile(dir.filePath("good.kqf"), font("SF7"));
    EXPECT_TRUE(f.LoadFromFile(dir.filePath("good.kqf")));
    EXPECT_EQ(f.FontName, "SF7");
    EXPECT_EQ(sink.shown.size(), 1);
}

TEST(FontList, LineOfAChosenFont)
{
    // The short form applies when the file name is the font name plus ".kqf", compared without
    // case. Any other name or extension gives "name = file".
    EXPECT_EQ(MakeFontListLine("SS7", "SS7.kqf"), "SS7");
    EXPECT_EQ(MakeFontListLine("SS7", "ss7.KQF"), "SS7");
    EXPECT_EQ(MakeFontListLine("SS7", "myfont.kqf"), "SS7 = myfont.kqf");
    EXPECT_EQ(MakeFontListLine("SS7", "SS7.bin"), "SS7 = SS7.bin");
}

TEST(FontList, ResolvesLines)
{
    // Spaces around the name and around '=' are trimmed, and absolute paths (drive letter, leading
    // backslash or slash) stay as written. A relative file is joined to the folder, a bare name
    // gets ".kqf", and the name part drops a trailing ".kqf". "a = b = c" splits at the first '='.
    const QString folder = "/data/Qor2006/";
    struct Case {
        const char *line, *name, *path;
    } cases[] = {
        {"SS7", "SS7", "/data/Qor2006/SS7.kqf"},
        {"  SS7  ", "SS7", "/data/Qor2006/SS7.kqf"},
        {"SF10 = C:\\Fonts\\SF10.kqf", "SF10", "C:\\Fonts\\SF10.kqf"},
        {"SF10=\\share\\SF10.kqf", "SF10", "\\share\\SF10.kqf"},
        {"SF10 = /usr/share/SF10.kqf", "SF10", "/usr/share/SF10.kqf"},
        {"SS16 = big.kqf", "SS16", "/data/Qor2006/big.kqf"},
        {"my.font.kqf", "my.font", "/data/Qor2006/my.font.kqf"},
        {"a = b = c", "a", "/data/Qor2006/b = c"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const TFontListEntry e = ResolveFontListLine(c.line, folder);
        EXPECT_EQ(e.Name, c.name);
        EXPECT_EQ(e.Path, c.path);
    }
    // A folder without a trailing slash gets one added before the file name.
    EXPECT_EQ(ResolveFontListLine("SS7", "/data").Path, "/data/SS7.kqf");
}

TEST(FontList, LineCountsOnlyForAWholeFontOfThatName)
{
    ReportSink sink;
    QTemporaryDir dir;
    // The file named SS7.kqf holds a font named "ss7", and the line still loads, so the name
    // comparison ignores case.
    writeFile(dir.filePath("SS7.kqf"), font("ss7"));
    writeFile(dir.filePath("other.kqf"), font("SF7"));
    writeFile(dir.filePath("cut.kqf"), font("CUT").left(30));
    EXPECT_TRUE(FontListEntryLoads(ResolveFontListLine("SS7", dir.path())));
    EXPECT_TRUE(FontListEntryLoads(ResolveFontListLine("SF7 = other.kqf", dir.path())));
    // other.kqf loads but holds SF7, so the line for SS7 does not count.
    EXPECT_FALSE(FontListEntryLoads(ResolveFontListLine("SS7 = other.kqf", dir.path())));
    EXPECT_FALSE(FontListEntryLoads(ResolveFontListLine("CUT = cut.kqf", dir.path())));
    // A wrong name or a cut file fails without any report.
    EXPECT_TRUE(sink.shown.isEmpty());
    // Only the missing file is reported, once.
    EXPECT_FALSE(FontListEntryLoads(ResolveFontListLine("NONE", dir.path())));
    EXPECT_EQ(sink.shown.size(), 1);
}

TEST(FontList, FileRoundTrip)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("fontlist.txt");
    const QStringList lines{"SS7", "SF10 = C:\\Fonts\\SF10.kqf", "Caf\u00e9"};
    WriteFontList(path, lines);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("SS7\r\nSF10 = C:\\Fonts\\SF10.kqf\r\nCaf\xe9\r\n"));
    EXPECT_EQ(ReadFontList(path), lines);

    // Lines ended by LF alone, and a last line without an end, read too.
    writeFile(path, "A\nB\r\n\r\nC");
    EXPECT_EQ(ReadFontList(path), (QStringList{"A", "B", "", "C"}));

    // A text that has no ANSI byte is refused and the old file stays.
    EXPECT_THROW(WriteFontList(path, {"\u4e2d"}), Exception);
    EXPECT_EQ(ReadFontList(path), (QStringList{"A", "B", "", "C"}));
    EXPECT_THROW(ReadFontList(dir.filePath("none.txt")), EStreamError);
    EXPECT_TRUE(FontListFileName().endsWith("/Qor2006/fontlist.txt"));
}

TEST(FontsLst, RoundTrip)
{
    const QStringList names{"SS7", "SF7", "SF10"};
    // Each name is followed by CR LF, and an empty list gives no bytes. Parsing also accepts LF
    // alone and a final line without an end.
    const QByteArray bytes = MakeFontsLst(names);
    EXPECT_EQ(bytes, QByteArray("SS7\r\nSF7\r\nSF10\r\n"));
    EXPECT_EQ(ParseFontsLst(bytes), names);
    EXPECT_EQ(MakeFontsLst({}), QByteArray());
    EXPECT_EQ(ParseFontsLst("A\nB"), (QStringList{"A", "B"}));
}

}  // namespace
