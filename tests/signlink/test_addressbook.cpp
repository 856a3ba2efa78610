// The address book: "AddressBook.dat" from hand-made bytes, the group queries
// of the jobs and link settings, and the "Address Book" window driven offscreen
// with its messages caught.
#include "foundation/common.h"
#include "foundation/kqstream.h"
#include "signlink/addressbook.h"
#include "signlink/gprscomms.h"
#include "signlink/widgets/addressform.h"
#include "tests/support/testsupport.h"
#include "tests/support/typing.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

QByteArray u32(uint32_t v)
{
    // Builds the four bytes of v lowest first, so u32(2) gives 02 00 00 00. The tests use it for
    // the record count at the head of the file.
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    return QByteArray(b, 4);
}

// Builds a length-prefixed text: two length bytes, low byte first, then the bytes themselves.
// "COM1" becomes 04 00 'C' 'O' 'M' '1'. A length above 65535 would wrap in the uint16_t.
QByteArray wordStr(const QByteArray &text)
{
    const uint16_t n = uint16_t(text.size());
    return QByteArray(1, char(n)) + QByteArray(1, char(n >> 8)) + text;
}

// One record: Address, Name, Location, Group, Interface, Parameter1..3.
QByteArray record(std::initializer_list<const char *> fields)
{
    QByteArray bytes;
    // Fields are appended in the order given, so each call must list all eight fields in the order
    // the reader expects; a missing field shifts every later one.
    for (const char *f : fields)
        bytes += wordStr(f);
    return bytes;
}

// Location is not a parameter and keeps its default. Name comes last so most cases can leave it
// out, which makes the argument order differ from the record layout above.
TCommSign sign(const char *address, const char *group, const char *interface, const char *p1 = "",
               const char *p2 = "", const char *p3 = "", const char *name = "")
{
    TCommSign s;
    s.Address = address;
    s.Name = name;
    s.Group = group;
    s.Interface = interface;
    s.Parameter1 = p1;
    s.Parameter2 = p2;
    s.Parameter3 = p3;
    return s;
}

// Keeps the list's own order, so comparing with an expected list also checks the order a load or
// query produced.
QStringList names(const TCommSignList &list)
{
    QStringList out;
    for (const TCommSign &s : list.Items())
        out << s.Name;
    return out;
}

// Gives empty bytes when the file cannot be opened, so a kept copy that was never written fails a
// comparison with non-empty bytes.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // ASSERT_TRUE inside a void helper only leaves this helper on failure; the calling test goes
    // on, with the file left unwritten.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Two records behind a count of 2: a serial sign in G1 and a TCP/IP sign in G2 whose host and port
// sit in Parameter1 and Parameter2, with Parameter3 empty.
const QByteArray TwoSigns = u32(2) + record({"1", "Front", "Gate", "G1", "RS232", "COM1", "9600", ""})
                            + record({"2", "Back", "Yard", "G2", "TCPIP", "10.0.0.7", "5005", ""});

// ---- The file ----------------------------------------------------------------

TEST(CommSignList, ReadsHandMadeFileAndWritesTheSameBytes)
{
    // Passing true as the second argument takes every record whatever the group text, so the empty
    // QString() filters nothing out.
    TBoundedReader in(TwoSigns);
    TCommSignList list;
    list.LoadFromStream(in, true, QString());
    ASSERT_EQ(list.Count(), 2);
    // Location is set separately because the sign() helper has no parameter for it; the comparison
    // below checks all eight fields.
    TCommSign first = sign("1", "G1", "RS232", "COM1", "9600", "", "Front");
    first.Location = "Gate";
    EXPECT_EQ(list.GetItem(0), first);
    EXPECT_EQ(list.GetItem(1).Parameter1, "10.0.0.7");
    EXPECT_FALSE(list.GetItem(1).IsModem());

    // The save must give back exactly the input bytes: count first, then each field
    // length-prefixed in the same order the load read.
    TStreamWriter out;
    list.SaveToStream(out);
    EXPECT_EQ(out.Data(), TwoSigns);
}

TEST(CommSignList, GroupFilter)
{
    // Per the cases, the flag true ignores the group, and the group "All" also takes every sign.
    // Otherwise the group text must match exactly: "g2" matches nothing, and "" matches nothing
    // because neither sign has an empty group.
    struct Case {
        bool all;
        const char *group;
        QStringList names;
    } cases[] = {
        {true, "G2", {"Front", "Back"}},
        {false, "All", {"Front", "Back"}},
        {false, "G2", {"Back"}},
        {false, "g2", {}},
        {false, "", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.group);
        TBoundedReader in(TwoSigns);
        TCommSignList list;
        list.LoadFromStream(in, c.all, c.group);
        EXPECT_EQ(names(list), c.names);
    }
}

TEST(CommSignList, DamagedBytesLeaveTheListAsItWas)
{
    // Five ways to fall short. No count at all. A count of 1 with no record. The last field cut by
    // three bytes. A count of 0xFFFFFFFF with only one record. A length prefix of 0xFFFF followed
    // by three bytes.
    const QByteArray cases[] = {
        {},
        u32(1),
        TwoSigns.left(TwoSigns.size() - 3),
        u32(0xFFFFFFFF) + record({"1", "", "", "", "", "", "", ""}),
        u32(1) + QByteArray("\xFF\xFF", 2) + "abc",
    };
    for (const QByteArray &bytes : cases) {
        TCommSignList list;
        // This row is here so that a load that cleared the list first, or appended part of the
        // records, would show up as a count other than 1.
        list.Add(sign("9", "", "RS232"));
        TBoundedReader in(bytes);
        EXPECT_THROW(list.LoadFromStream(in, true, QString()), EStreamError);
        EXPECT_EQ(list.Count(), 1);
    }
}

TEST(AddressBookFile, DamagedFileIsReportedAndKeptAside)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("AddressBook.dat");
    // The cut lands inside the first record. Its fields take 3, 7, 6, 4 and 7 bytes after the
    // 4-byte count, so the fifth field ("RS232") would end at byte 31, one past the cut.
    const QByteArray damaged = TwoSigns.left(30);
    writeAll(path, damaged);

    TAddressBook book;
    // This row is added before the load; the check further down shows the failed load left it in
    // place.
    book.AddRow(sign("5", "G", "RS232"));
    try {
        book.LoadFile(path);
        FAIL() << "no error";
    } catch (const EStreamError &e) {
        EXPECT_TRUE(e.Message().contains("Bad file format")) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains("AddressBook.dat"));
    }
    EXPECT_EQ(book.RowCount(), 1);  // as it was

    // After the failed load, saving keeps the damaged bytes under DamagedFileName(path) and writes
    // the book's one row to path, which the reload then confirms.
    book.SaveFile(path);
    EXPECT_EQ(readAll(TAddressBook::DamagedFileName(path)), damaged);
    TCommSignList back;
    back.LoadFromFile(path, true, QString());
    EXPECT_EQ(back.Count(), 1);

    // A later save does not overwrite the kept copy with a sound file.
    book.SaveFile(path);
    EXPECT_EQ(readAll(TAddressBook::DamagedFileName(path)), damaged);
}

TEST(AddressBookFile, MissingFileIsAnEmptyBookAndSavingCreatesTheFolder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("sub/folder/AddressBook.dat");
    TAddressBook book;
    book.AddRow(sign("5", "G", "RS232"));
    // A missing file is no error: the load empties the book, dropping the row added just before.
    book.LoadFile(path);
    EXPECT_EQ(book.RowCount(), 0);
    book.AddRow(sign("5", "G", "RS232"));
    book.SaveFile(path);
    // The expected bytes show the folders were created and that fields never set (Name, Location,
    // Parameter1..3) are stored as zero-length texts.
    EXPECT_EQ(readAll(path), u32(1) + record({"5", "", "", "G", "RS232", "", "", ""}));
}

TEST(AddressBookFile, UnwritableFileIsReportedAndTheSignsStay)
{
    QTemporaryDir dir;
    writeAll(dir.filePath("plain"), "x");
    // A regular file stands where the folder should be, so no folder can be made there and the
    // save cannot succeed.
    const QString path = dir.filePath("plain/AddressBook.dat");  // its folder is a file
    TAddressBook book;
    book.AddRow(sign("7", "G", "RS232"));
    // The save throws, yet the book keeps its row and the file "plain" keeps its one byte.
    EXPECT_THROW(book.SaveFile(path), Exception);
    EXPECT_EQ(book.RowCount(), 1);
    EXPECT_EQ(readAll(dir.filePath("plain")), "x");
}

// ---- Queries -----------------------------------------------------------------

TEST(AddressBookQueries, CollectGroupPutsModemsOfOnePhoneTogether)
{
    // The cases show how rows are ordered. Modems with the same phone (Parameter3) are placed
    // together where the first of them stood: m1, s, m2 becomes m1, m2, s. A non-modem sharing
    // that Parameter3 stays where it was. Groups match exactly, and "All" takes every group,
    // including an empty one.
    struct Case {
        const char *what;
        QList<TCommSign> rows;
        const char *group;
        QStringList expected;
    } cases[] = {
        {"modems of one phone around a serial sign",
         {sign("1", "G", "MODEM", "COM1", "9600", "555", "m1"), sign("2", "G", "RS232", "", "", "", "s"),
          sign("3", "G", "MODEM", "COM1", "9600", "555", "m2")},
         "G",
         {"m1", "m2", "s"}},
        {"two phones interleaved",
         {sign("1", "G", "MODEM", "", "", "111", "a1"), sign("2", "G", "MODEM", "", "", "222", "b1"),
          sign("3", "G", "MODEM", "", "", "111", "a2"), sign("4", "G", "MODEM", "", "", "222", "b2")},
         "G",
         {"a1", "a2", "b1", "b2"}},
        {"a serial sign with the same third parameter is no modem",
         {sign("1", "G", "RS232", "", "", "111", "s"), sign("2", "G", "MODEM", "", "", "111", "m1"),
          sign("3", "G", "MODEM", "", "", "111", "m2")},
         "G",
         {"s", "m1", "m2"}},
        {"other groups left out, exact group name",
         {sign("1", "G", "RS232", "", "", "", "in"), sign("2", "g", "RS232", "", "", "", "case"),
          sign("3", "H", "RS232", "", "", "", "other")},
         "G",
         {"in"}},
        {"All takes every sign",
         {sign("1", "G", "MODEM", "", "", "9", "m1"), sign("2", "H", "TCPIP", "", "", "", "t"),
          sign("3", "", "MODEM", "", "", "9", "m2")},
         "All",
         {"m1", "m2", "t"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TAddressBook book;
        for (const TCommSign &s : c.rows)
            book.AddRow(s);
        TCommSignList list;
        // The "stale" row never appears in any expected result, so CollectGroup replaces whatever
        // the list held.
        list.Add(sign("0", "", "RS232", "", "", "", "stale"));
        // The rows are passed in their Case order; the expected names give the order CollectGroup
        // must produce.
        book.CollectGroup(c.group, list);
        EXPECT_EQ(names(list), c.expected);
    }
}

TEST(AddressBookQueries, GroupsAndAddresses)
{
    TAddressBook book;
    QStringList groups{"x"};
    // On an empty book FillGroups clears the given list (the "x" goes), and "All" is not a group.
    book.FillGroups(groups);
    EXPECT_TRUE(groups.isEmpty());
    EXPECT_FALSE(book.IsGroup("All"));
    EXPECT_FALSE(book.IsGroup(""));

    book.AddRow(sign("abc", "North", "RS232", "", "", "", "bad address"));
    book.AddRow(sign("12", "North", "RS232", "", "", "", "twelve"));
    book.AddRow(sign("12", "South", "RS232", "", "", "", "twelve again"));
    // The group names kept here come from AddGroupName. " south " is trimmed, "NORTH" is dropped
    // as a case-insensitive repeat of "North", and the blank name is ignored.
    book.AddGroupName("North");
    book.AddGroupName(" south ");
    book.AddGroupName("NORTH");
    book.AddGroupName("  ");
    book.FillGroups(groups);
    // The list starts with an empty entry and "All", followed by the names in the order they were
    // added.
    EXPECT_EQ(groups, (QStringList{"", "All", "North", "south"}));
    EXPECT_TRUE(book.IsGroup("all"));
    EXPECT_TRUE(book.IsGroup("SOUTH"));
    EXPECT_FALSE(book.IsGroup(""));
    EXPECT_FALSE(book.IsGroup("East"));

    TCommSign found;
    // Two rows have address 12; the first one added is returned. The row with address "abc" does
    // not count as sign 0.
    ASSERT_TRUE(book.FindSignByAddress(12, found));
    EXPECT_EQ(found.Name, "twelve");
    EXPECT_FALSE(book.FindSignByAddress(0, found));
}

TEST(AddressBookQueries, PortTexts)
{
    // "com" is raised to "COM", and a bare number gets the "COM" prefix. "COM0", non-numbers and
    // "" all fall back to "COM1". "COM1234" is cut to three digits. A device path is left as it
    // is.
    const std::pair<const char *, const char *> cases[] = {
        {"COM3", "COM3"}, {"com12", "COM12"}, {"4", "COM4"},         {"COM0", "COM1"},
        {"abc", "COM1"},  {"", "COM1"},       {"COM1234", "COM123"}, {"/dev/ttyUSB0", "/dev/ttyUSB0"},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(NormalizeComPort(text), expected) << text;
}

// ---- The window --------------------------------------------------------------

class AddressFormTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path = dir.filePath("AddressBook.dat");
    // The test and the form share this book, so checks can read rows straight from it after a
    // click.
    TAddressBook book;
    QStringList messages;

    void SetUp() override
    {
        // Message boxes are replaced so that nothing blocks, and each one is recorded as
        // "caption|text".
        TAddressForm::SetMessageBoxHandler(
            [this](QWidget *, const QString &caption, const QString &text) { messages << caption + "|" + text; });
    }
    // The handler is reset so that a later test never writes into this fixture's messages after it
    // is gone.
    void TearDown() override { TAddressForm::SetMessageBoxHandler({}); }

    static void fill(TAddressForm &form, const char *address, const char *group, const char *interface)
    {
        form.NewClick();
        form.Edaddress->setText(address);
        form.Cbgroup->setEditText(group);
        // Choosing the interface switches the parameter page and resets its fields, as
        // InterfacePagesAndLabels shows, so parameters must be set after calling fill.
        form.CbInterface->setCurrentText(interface);
    }
    // Keeps only the part after the first '|', which is the text without the caption.
    QString lastMessage() const { return messages.isEmpty() ? QString() : messages.last().section('|', 1); }
};

TEST_F(AddressFormTest, LoadsTheFileAtCreation)
{
    // The constructor loads the file; EnsureWindow then builds the controls that are checked here.
    writeAll(path, TwoSigns);
    TAddressForm form(nullptr, book, path);
    form.EnsureWindow();
    EXPECT_EQ(form.ListView1->rowCount(), 2);
    // Column 5 of the table shows Parameter1, which is the host for the second, TCP/IP sign.
    EXPECT_EQ(form.ListView1->item(1, 5)->text(), "10.0.0.7");
    // The group names are taken from the loaded rows, in file order.
    EXPECT_EQ(book.GroupNames(), (QStringList{"G1", "G2"}));
    EXPECT_EQ(form.Cbgroup->count(), 2);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(form.IsGroup("g1"));
}

TEST_F(AddressFormTest, DamagedFileGivesAMessageAndIsNotLost)
{
    const QByteArray damaged = u32(3) + record({"1", "", "", "", "RS232", "", "", ""});
    writeAll(path, damaged);
    {
        TAddressForm form(nullptr, book, path);
        // The constructor reports the damaged file once, with the caption "Error".
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].startsWith("Error|")) << messages[0].toStdString();
        form.EnsureWindow();
        EXPECT_EQ(form.ListView1->rowCount(), 0);
        // accept() writes the now empty book over the file (count 0) and keeps the damaged bytes
        // in the side copy.
        form.accept();
    }
    EXPECT_EQ(readAll(TAddressBook::DamagedFileName(path)), damaged);
    EXPECT_EQ(readAll(path), u32(0));
}

TEST_F(AddressFormTest, AddEditDeleteAndGroups)
{
    TAddressForm form(nullptr, book, path);
    form.EnsureWindow();
    // Save and Edit stay disabled until NewClick starts a row.
    EXPECT_FALSE(form.btnSave->isEnabled());
    EXPECT_FALSE(form.btnEdit->isEnabled());

    fill(form, "1", "North", "TCPIP");
    EXPECT_TRUE(form.btnSave->isEnabled());
    // The spaces are put there on purpose: the saved host is trimmed and uppercased, and the name
    // is trimmed.
    form.EdPara1->setText(" sign-a.local ");
    form.EdPara2->setText("5005");
    form.Edname->setText("  Front  ");
    form.SaveClick();
    ASSERT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
    ASSERT_EQ(book.RowCount(), 1);
    EXPECT_EQ(book.Row(0), sign("1", "North", "TCPIP", "SIGN-A.LOCAL", "5005", "", "Front"));
    EXPECT_EQ(form.ListView1->currentRow(), 0);
    EXPECT_TRUE(form.btnEdit->isEnabled());
    // After a save the address field is locked until Edit unlocks it.
    EXPECT_FALSE(form.Edaddress->isEnabled());
    EXPECT_EQ(book.GroupNames(), QStringList{"North"});

    // A serial sign in another group, then move it into North by Edit.
    fill(form, "2", "South", "RS232");
    // The typed "com2" is saved as "COM2", and the baud rate, left untouched, is saved as 9600.
    form.cbPara1->setEditText("com2");
    form.SaveClick();
    ASSERT_EQ(book.RowCount(), 2);
    EXPECT_EQ(book.Row(1).Parameter1, "COM2");
    EXPECT_EQ(book.Row(1).Parameter2, "9600");
    EXPECT_EQ(book.GroupNames(), (QStringList{"North", "South"}));

    // Selecting a row loads its fields into the editors, as the address check shows.
    form.ListView1->selectRow(1);
    EXPECT_EQ(form.Edaddress->text(), "2");
    form.EditClick();
    EXPECT_TRUE(form.Edaddress->isEnabled());
    form.Cbgroup->setEditText("North");
    form.SaveClick();
    EXPECT_EQ(book.Row(1).Group, "North");
    // Moving the only South sign into North drops "South" from the group names.
    EXPECT_EQ(book.GroupNames(), QStringList{"North"});

    // Deleting the last sign of a group removes the group name.
    fill(form, "3", "East", "RS485");
    form.SaveClick();
    EXPECT_EQ(book.GroupNames(), (QStringList{"North", "East"}));
    form.ListView1->selectRow(2);
    form.DeleteClick();
    EXPECT_EQ(book.RowCount(), 2);
    EXPECT_EQ(book.GroupNames(), QStringList{"North"});
    // The group box follows the book's group names once "East" is gone.
    EXPECT_EQ(form.Cbgroup->count(), 1);
    EXPECT_FALSE(form.btnDelete->isEnabled());
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
}

// Only "COMn" port names are normalised: a device path from the port list
// keeps its case, in the row and in the file.
TEST_F(AddressFormTest, PortFieldKeepsDevicePaths)
{
    const struct {
        const char *interface;
        const char *typed;
        const char *saved;
    } cases[] = {
        {"RS232", "/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"RS485", " /dev/serial/by-id/usb-FTDI_FT232R-if00 ", "/dev/serial/by-id/usb-FTDI_FT232R-if00"},
        {"MODEM", "/dev/ttyACM1", "/dev/ttyACM1"},
        {"RS232", "com3", "COM3"},
        {"RS422", "Com12", "COM12"},
    };
    {
        TAddressForm form(nullptr, book, path);
        int address = 1;
        for (const auto &c : cases) {
            SCOPED_TRACE(c.typed);
            fill(form, QByteArray::number(address++).constData(), "G", c.interface);
            form.cbPara1->setEditText(c.typed);
            // A phone number is filled in so that the MODEM case passes its required-field check.
            form.edPara3->setText("555");
            form.SaveClick();
            ASSERT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
            EXPECT_EQ(book.Row(book.RowCount() - 1).Parameter1, c.saved);
        }
        form.accept();
    }
    TCommSignList saved;
    saved.LoadFromFile(path, true, QString());
    ASSERT_EQ(saved.Count(), int(std::size(cases)));
    QStringList ports;
    for (const TCommSign &s : saved.Items())
        ports << s.Parameter1;
    // The ports are checked with contains, so the row order of the saved file does not matter
    // here.
    for (const auto &c : cases)
        EXPECT_TRUE(ports.contains(c.saved)) << c.saved;
}

// The sign's texts are stored in the ANSI code page: a text it cannot hold is
// refused when the sign is saved in the window, naming the character.
TEST_F(AddressFormTest, TextsFollowTheCodePage)
{
    const struct {
        int codePage;
        const char *name;
        const char *refused;  // the character named, or null when saved
    } cases[] = {
        {CodePageGbk, "\u5317\u95e8", nullptr},
        {CodePageWindows1252, "\u5317\u95e8", "U+5317"},
        {CodePageGbk, "Stra\u00dfe", "U+00DF"},
        {CodePageWindows1252, "Stra\u00dfe", nullptr},
    };
    TAddressForm form(nullptr, book, path);
    int address = 1;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The code page applies only while the scope lives, that is, for this one case.
        const testsupport::CodePageScope scope(c.codePage);
        messages.clear();
        // The count before the save tells whether a row was added or the save was refused.
        const int rows = book.RowCount();
        fill(form, QByteArray::number(address++).constData(), "G", "RS232");
        form.Edname->setText(QString::fromUtf8(c.name));
        form.SaveClick();
        if (!c.refused) {
            EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
            EXPECT_EQ(book.RowCount(), rows + 1);
        } else {
            EXPECT_TRUE(lastMessage().contains(QLatin1String(c.refused))) << lastMessage().toStdString();
            EXPECT_EQ(book.RowCount(), rows);
        }
    }
}

TEST_F(AddressFormTest, DuplicatesAndReservedGroupAreRefused)
{
    TAddressForm form(nullptr, book, path);
    const auto tcp = [&](const char *host) {
        fill(form, "7", "G", "TCPIP");
        form.EdPara1->setText(host);
        form.EdPara2->setText("5005");
        form.SaveClick();
    };
    tcp("host-a");
    tcp("host-b");
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(book.RowCount(), 2);

    // The host is compared without regard to case, so "HOST-A" is taken as the same as "host-a".
    tcp("HOST-A");
    EXPECT_EQ(lastMessage(), QString::fromUtf8("Sign with this address\u3001group and IP already exists!"));
    // A serial sign has no host, so address and group alone make the duplicate.
    fill(form, "7", "G", "RS232");
    form.SaveClick();
    EXPECT_EQ(lastMessage(), "Sign with this address and group already exists!");
    // A refused save leaves the row in editing, so the user can correct it.
    EXPECT_TRUE(form.btnSave->isEnabled());  // still editing
    fill(form, "7", "All", "RS232");
    form.SaveClick();
    EXPECT_EQ(lastMessage(), "Please input another group name!");
    // This name is refused under the active code page too: the message count reaches 4 and the
    // book still has two rows.
    fill(form, "7", "H", "RS232");
    form.Edname->setText(QString::fromUtf8("\u4e2d"));
    form.SaveClick();
    EXPECT_EQ(book.RowCount(), 2);
    EXPECT_EQ(messages.size(), 4);
    // An address travels as one byte: 300 would reach sign 44.
    fill(form, "300", "H", "RS232");
    form.SaveClick();
    EXPECT_EQ(lastMessage(), "The sign address \"300\" is not within 0 to 255.");
    EXPECT_EQ(book.RowCount(), 2);
    // The last message is dropped so that the count of 4 checked at the end still holds.
    messages.removeLast();

    // Editing a sign without changing address, host and group is no duplicate
    // of itself; changing only the interface is accepted at once.
    form.ListView1->selectRow(0);
    // Editing the row leaves its address, host and group unchanged, so it is not a duplicate of
    // itself.
    form.EditClick();
    form.Edname->setText("renamed");
    form.SaveClick();
    EXPECT_EQ(book.Row(0).Name, "renamed");
    form.ListView1->selectRow(0);
    form.EditClick();
    form.CbInterface->setCurrentText("RS232");
    form.SaveClick();
    EXPECT_EQ(book.Row(0).Interface, "RS232");
    // Neither edit added a message.
    EXPECT_EQ(messages.size(), 4);
}

TEST_F(AddressFormTest, RequiredFields)
{
    // Each case blanks a field that would otherwise hold a default or be filled: the COM port and
    // baud rate start filled. The remote-port case first sets a host so that the port is the field
    // reported.
    TAddressForm form(nullptr, book, path);
    struct Case {
        const char *interface, *address;
        std::function<void()> blank;
        const char *caption;
    } cases[] = {
        {"RS232", "", [] {}, "Address"},
        {"RS422", "1", [&] { form.cbPara1->setEditText(" "); }, "COM Port"},
        {"RS485", "1", [&] { form.Cbpara2->setEditText(""); }, "Baud Rate"},
        {"MODEM", "", [] {}, "Phone Number"},
        {"TCPIP", "1", [] {}, "Remote Host"},
        {"TCPIP", "1", [&] { form.EdPara1->setText("h"); }, "Remote Port"},
        {"GPRS", "1", [] {}, "DTU Name"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.caption);
        messages.clear();
        fill(form, c.address, "G", c.interface);
        // blank runs after fill, because choosing the interface in fill resets the fields.
        c.blank();
        form.SaveClick();
        EXPECT_EQ(lastMessage(), QString("Field \"%1\" should not be empty!").arg(c.caption));
    }
    // One of the three GPRS texts is enough.
    messages.clear();
    // Only the phone is given, and the stored row holds it in Parameter3, with the DTU name and IP
    // empty.
    fill(form, "1", "G", "GPRS");
    form.cbGPRSPhone->setEditText("13900000000");
    form.SaveClick();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(book.Row(0), sign("1", "G", "GPRS", "", "", "13900000000"));
}

TEST_F(AddressFormTest, InterfacePagesAndLabels)
{
    TAddressForm form(nullptr, book, path);
    form.NewClick();
    struct Case {
        const char *interface;
        int page;
        const char *p1, *p2, *p3;
        bool phone;
    } cases[] = {
        {"MODEM", TAddressForm::PageCOM, "COM Port", "Baud Rate", "Phone Number", true},
        {"GPRS", TAddressForm::PageGPRS, "DTU Name", "DTU IP", "Phone Number", false},
        {"TCPIP", TAddressForm::PageTCPIP, "Remote Host", "Remote Port", "", false},
        {"RS485", TAddressForm::PageCOM, "COM Port", "Baud Rate", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.interface);
        // The phone is set before each switch: it is kept where a phone is shown (MODEM) and
        // cleared elsewhere.
        form.edPara3->setText("123");
        form.CbInterface->setCurrentText(c.interface);
        EXPECT_EQ(form.Notebook1->currentIndex(), c.page);
        EXPECT_EQ(form.Lbpara1->text(), c.p1);
        EXPECT_EQ(form.Lbpara2->text(), c.p2);
        EXPECT_EQ(form.Lbpara3->text(), c.p3);
        EXPECT_EQ(form.edPara3->isVisibleTo(&form), c.phone);
        EXPECT_EQ(form.edPara3->text(), c.phone ? "123" : "");
    }
    // Leaving TCPIP sets port, baud, host and port afresh.
    form.CbInterface->setCurrentText("TCPIP");
    form.EdPara1->setText("h");
    form.cbPara1->setEditText("COM9");
    form.CbInterface->setCurrentText("RS232");
    EXPECT_EQ(form.cbPara1->currentText(), "COM1");
    EXPECT_EQ(form.Cbpara2->currentText(), "9600");
    EXPECT_EQ(form.EdPara1->text(), "");
}

// A GPRS unit calls in: the service tells every window that lists units.
void unit(const char *name, const char *ip, const char *phone)
{
    // Builds a connected unit and passes it to NotifyGPRSServiceChange; every form test below
    // reacts to this global call.
    auto client = std::make_shared<TGPRSClient>();
    client->UnitName = name;
    client->IP = ip;
    client->Phone = phone;
    NotifyGPRSServiceChange({TGPRSServiceEvent::ClientConnected, client});
}

TEST_F(AddressFormTest, GPRSUnitsFillTheOtherBoxes)
{
    TAddressForm form(nullptr, book, path);
    form.NewClick();
    form.CbInterface->setCurrentText("GPRS");
    unit("DTU-A", "10.1.1.1", "111");
    unit("DTU-B", "10.1.1.2", "222");
    EXPECT_EQ(form.cbGPRSName->count(), 2);

    // Typing a known phone selects that unit's name and IP. Picking a name fills its IP and phone.
    // An unknown IP empties the other two boxes.
    form.cbGPRSPhone->setEditText("222");
    EXPECT_EQ(form.cbGPRSName->currentText(), "DTU-B");
    EXPECT_EQ(form.cbGPRSIP->currentText(), "10.1.1.2");
    form.cbGPRSName->setCurrentIndex(0);
    EXPECT_EQ(form.cbGPRSIP->currentText(), "10.1.1.1");
    EXPECT_EQ(form.cbGPRSPhone->currentText(), "111");
    form.cbGPRSIP->setEditText("10.9.9.9");
    EXPECT_EQ(form.cbGPRSName->currentText(), "");
    EXPECT_EQ(form.cbGPRSPhone->currentText(), "");

    // Stopping the service empties all three boxes.
    NotifyGPRSServiceChange({TGPRSServiceEvent::ServiceStopped, nullptr});
    EXPECT_EQ(form.cbGPRSName->count(), 0);
    EXPECT_EQ(form.cbGPRSIP->count(), 0);
    EXPECT_EQ(form.cbGPRSIP->currentText(), "");
}

TEST_F(AddressFormTest, TypedValuesAreTakenAsTypedNotCompletedToAListedOne)
{
    // Each starts a listed item (the group "North", the rate "9600", the
    // unit "DTU-A"): what was typed is what is shown and saved.
    TAddressForm form(nullptr, book, path);
    // The form is shown so that the typed key events reach the combo boxes.
    form.show();
    fill(form, "1", "North", "TCPIP");
    form.EdPara1->setText("sign-a.local");
    form.EdPara2->setText("5005");
    form.SaveClick();
    ASSERT_EQ(book.GroupNames(), QStringList{"North"});
    unit("DTU-A", "10.1.1.1", "111");
    const struct {
        const char *interface;
        QComboBox *TAddressForm::*box;
        const char *typed;
    } cases[] = {
        {"RS485", &TAddressForm::Cbgroup, "Nor"},
        {"RS485", &TAddressForm::Cbpara2, "9"},
        {"RS485", &TAddressForm::Cbpara2, "2"},
        {"GPRS", &TAddressForm::cbGPRSName, "DTU"},
        {"GPRS", &TAddressForm::cbGPRSIP, "10.1"},
        {"GPRS", &TAddressForm::cbGPRSPhone, "11"},
    };
    for (const auto &c : cases) {
        form.NewClick();
        form.CbInterface->setCurrentText(c.interface);
        QComboBox *box = form.*c.box;
        // Tab leaves the box after typing; the typed text must remain, not a listed item it is the
        // start of.
        testsupport::TypeInto(box, c.typed, Qt::Key_Tab);
        EXPECT_EQ(box->currentText().toStdString(), c.typed);
    }
    // Stops the service so the units sent here do not carry into later tests through the global
    // notification.
    NotifyGPRSServiceChange({TGPRSServiceEvent::ServiceStopped, nullptr});
}

// The window made at start-up costs no controls until it is first shown or
// used; what happened before (the book loaded, units that called in, units
// gone with the service) is all there then.
TEST_F(AddressFormTest, ControlsAreMadeOnFirstUse)
{
    writeAll(path, TwoSigns);
    const struct {
        const char *name;
        std::function<void(TAddressForm &)> firstUse;
    } uses[] = {
        {"show", [](TAddressForm &form) { form.show(); }},
        {"New", [](TAddressForm &form) { form.NewClick(); }},
        {"Execute", [](TAddressForm &form) {
             // reject is queued before Execute, so the modal loop ends as soon as it starts.
             QTimer::singleShot(0, &form, [&form] { form.reject(); });
             form.Execute();
         }},
    };
    for (const auto &use : uses) {
        SCOPED_TRACE(use.name);
        TAddressForm form(nullptr, book, path);
        // No child widget exists yet, although the book was already loaded from the file.
        EXPECT_EQ(form.findChildren<QWidget *>().size(), 0);
        EXPECT_EQ(book.RowCount(), 2);
        unit("DTU-A", "10.1.1.1", "111");
        // DTU-A is removed by the stop, so only DTU-B and DTU-C, in that order, should be listed
        // after first use.
        NotifyGPRSServiceChange({TGPRSServiceEvent::ServiceStopped, nullptr});
        unit("DTU-B", "10.1.1.2", "222");
        unit("DTU-C", "10.1.1.3", "333");

        use.firstUse(form);
        ASSERT_NE(form.ListView1, nullptr);
        EXPECT_EQ(form.ListView1->rowCount(), 2);
        EXPECT_EQ(form.Cbgroup->count(), 2);
        ASSERT_EQ(form.cbGPRSName->count(), 2);
        // Units announced before the controls existed are listed in arrival order, with none
        // selected.
        EXPECT_EQ(form.cbGPRSName->itemText(1), "DTU-C");
        EXPECT_EQ(form.cbGPRSPhone->itemText(0), "222");
        EXPECT_EQ(form.cbGPRSName->currentText(), "");
        unit("DTU-D", "10.1.1.4", "444");
        // A unit announced after first use is added straight away, giving three IPs.
        EXPECT_EQ(form.cbGPRSIP->count(), 3);
        // Hidden so that the next case starts with no window shown.
        form.hide();
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
}

TEST_F(AddressFormTest, HeaderSorting)
{
    TAddressForm form(nullptr, book, path);
    // Rows are added to the book after the form was made; the table shows them all.
    for (const auto &[address, group] : {std::pair{"10", "b"}, {"9", "C"}, {"100", "a"}})
        book.AddRow(sign(address, group, "RS232"));
    const auto column = [&](int c) {
        QStringList out;
        for (int r = 0; r < form.ListView1->rowCount(); ++r)
            out << form.ListView1->item(r, c)->text();
        return out;
    };
    form.HeaderClick(0);  // the first click sorts descending
    EXPECT_EQ(column(0), (QStringList{"100", "10", "9"}));
    form.HeaderClick(0);
    EXPECT_EQ(column(0), (QStringList{"9", "10", "100"}));
    form.HeaderClick(3);  // descending again: groups as text ignoring case
    EXPECT_EQ(column(3), (QStringList{"C", "b", "a"}));
    form.HeaderClick(2);  // other columns do nothing
    EXPECT_EQ(column(3), (QStringList{"C", "b", "a"}));

    // A text that is no number compares as equal; sorting still ends.
    book.AddRow(sign("x", "", "RS232"));
    form.HeaderClick(0);
    EXPECT_EQ(column(0).size(), 4);
}

TEST_F(AddressFormTest, ClosingRewritesTheFileWithModemsTogether)
{
    TAddressForm form(nullptr, book, path);
    // The form does not write the file when it is created.
    EXPECT_FALSE(QFile::exists(path));
    form.EnsureWindow();
    // The click is queued so that it runs inside Execute's loop; closing through the button makes
    // Execute return true.
    QTimer::singleShot(0, form.btnClose, &QPushButton::click);
    EXPECT_TRUE(form.Execute());
    EXPECT_EQ(readAll(path), u32(0));  // rewritten even with nothing changed

    book.AddRow(sign("1", "G", "MODEM", "COM1", "9600", "30", "m30a"));
    book.AddRow(sign("2", "G", "RS232", "COM1", "9600", "", "serial"));
    book.AddRow(sign("3", "G", "MODEM", "COM1", "9600", "20", "m20"));
    book.AddRow(sign("4", "G", "MODEM", "COM1", "9600", "30", "m30b"));
    // reject also rewrites the file: Execute returns false, yet the file then holds the four rows.
    QTimer::singleShot(0, &form, [&] { form.reject(); });
    EXPECT_FALSE(form.Execute());
    TCommSignList back;
    back.LoadFromFile(path, true, QString());
    // Rows sorted by phone (a serial sign's empty phone compares equal to
    // any), then modems of one phone next to each other.
    EXPECT_EQ(names(back), (QStringList{"m30a", "m30b", "serial", "m20"}));
    EXPECT_TRUE(messages.isEmpty());
}

}  // namespace
