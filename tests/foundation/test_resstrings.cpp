/*
 * Tests the resource-string catalogue and the exception that takes its messages from it. Each id
 * below ResStringCount must load a non-empty text, and the texts must keep their exact spacing and
 * punctuation. EKqappException::CreateCode turns a one-byte code into a message that Message() and
 * what() both return, and the exception can be caught through its Exception base. FormatCatalogue
 * fills a catalogue text's placeholders from a list of strings.
 */
#include "foundation/kqexception.h"
#include "foundation/resstrings.h"

#include <gtest/gtest.h>

TEST(Catalogue, HoldsEveryEntry)
{
    EXPECT_EQ(ResStringCount, 422);
    for (int id = 0; id < ResStringCount; ++id)
        EXPECT_FALSE(LoadResString(ResStringId(id)).isEmpty()) << id;
    // An id one past the last entry gives an empty string rather than failing, so callers can tell
    // an unknown id by emptiness.
    EXPECT_TRUE(LoadResString(ResStringId(ResStringCount)).isEmpty());
    EXPECT_EQ(LoadResString(SAppTitle), "QOR Sign Software");
}

TEST(Catalogue, KeepsBlanksAndSpecialCharacters)
{
    // Each text here has something a trim or re-encode would lose: leading or trailing blanks, a
    // doubled space, escaped quotes, or the non-ASCII U+3001 separator, so the comparison is
    // against the exact UTF-16 text.
    const struct { ResStringId id; const char16_t *text; } cases[] = {
        {SPictureSizeFmt, u" (%dx%d)"},
        {SConnected, u"Connected "},
        {SFailWithSigns, u"Fail with signs: "},
        {SDay, u" day"},
        {SSeconds, u" seconds"},
        {SSignAddressGroupIpExists, u"Sign with this address\u3001group and IP already exists!"},
        {SAreasOverlapped, u"%s and %s active areas are overlapped. This may  make the screen flicker when the "
                           u"two tasks try to display on the same area."},
        {SFieldShouldNotBeEmpty, u"Field \"%s\" should not be empty!"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LoadResString(c.id), QString::fromUtf16(c.text));
}

TEST(KqappException, MessageComesFromCode)
{
    // Codes 26 and 255 both give the same fallback message, so codes past the known ones do not
    // produce an empty or out-of-range text.
    const struct { int code; const char *message; } cases[] = {
        {0, "No error."},
        {4, "Communication timeout."},
        {17, "User break."},
        {23, "Protocol unmatched. Please update firmware or select lower protocol version."},
        {25, "Change TCP/IP box baudrate failure"},
        {26, "A miss-reported error."},
        {255, "A miss-reported error."},
    };
    for (const auto &c : cases) {
        // The code is taken as one byte, so the range covered is 0 to 255.
        const EKqappException e = EKqappException::CreateCode(uint8_t(c.code));
        EXPECT_EQ(e.Code, c.code);
        EXPECT_EQ(e.Message(), QString::fromLatin1(c.message)) << c.code;
        EXPECT_STREQ(e.what(), c.message);
    }
}

TEST(KqappException, IsCaughtAsTheBaseException)
{
    // Catching by the base reference checks that EKqappException derives from Exception and keeps
    // its message when seen through it.
    try {
        throw EKqappException(EKqappException::ecTimeout);
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "Communication timeout.");
    }
}

TEST(Catalogue, FormatFillsPercentSAndPercentDInOrder)
{
    // A filled-in argument that looks like a format is not filled again; a
    // lone "%" stays.
    EXPECT_EQ(FormatCatalogue(QStringLiteral("Image Source: %s (Index %d) 100%"), {QStringLiteral("%d.gif"), "3"}),
              QStringLiteral("Image Source: %d.gif (Index 3) 100%"));
    // The catalogue text has two placeholders, filled by position: "100" goes to the first and
    // "40" to the second.
    EXPECT_EQ(FormatCatalogue(LoadResString(STotalBytesFree), {"100", "40"}),
              QStringLiteral("Total 100 bytes (40 bytes free)"));
}
