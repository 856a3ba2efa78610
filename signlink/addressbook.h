#pragma once
// The address book: the destination signs a user can send to as a group,
// kept in "AddressBook.dat" in the per-user data folder.
//
// "AddressBook.dat", little-endian: u32 count of signs, then per sign eight
// WordStr texts (u16 length, ANSI bytes): Address, Name, Location, Group,
// Interface, Parameter1, Parameter2, Parameter3. No header, no version.
//
// TAddressBook holds the rows and group names of the address-book window;
// the send and maintenance jobs and the link settings query it while the
// window is closed, so every access takes its lock.
#include "foundation/kqstream.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <cstdint>

class TCommSign {
public:
    QString Address;    // decimal digits
    QString Name;
    QString Location;
    QString Group;
    QString Interface;  // "RS232", "RS422", "RS485", "MODEM", "TCPIP", "GPRS"
    // Serial: port, baud, - ; MODEM: port, baud, phone; TCPIP: host (upper
    // case), port, - ; GPRS: DTU name, DTU IP, phone.
    QString Parameter1;
    QString Parameter2;
    QString Parameter3;

    bool IsModem() const;
    // A GPRS sign's unit: its DTU name, else its IP, else its phone number
    // (the book takes a sign with any one of them).
    QString GPRSClient() const;
    bool operator==(const TCommSign &) const = default;
};

class TCommSignList {
public:
    int Count() const { return int(FItems.size()); }
    const TCommSign &GetItem(int index) const { return FItems.at(index); }
    TCommSign &GetItem(int index) { return FItems[index]; }
    void Add(const TCommSign &sign) { FItems.append(sign); }
    void Insert(int index, const TCommSign &sign) { FItems.insert(index, sign); }
    void Clear() { FItems.clear(); }
    const QList<TCommSign> &Items() const { return FItems; }

    // Throws EConvertError for a text that has no ANSI bytes or is too long.
    void SaveToStream(TStreamWriter &stream) const;
    // Keeps every sign when all is set or group is "All", else only the signs
    // of group. A damaged stream throws EStreamError and leaves the list as it
    // was.
    void LoadFromStream(TBoundedReader &stream, bool all, const QString &group);

    // Whole-file forms. Loading throws EStreamError naming the file; saving
    // writes through a save file and throws Exception, leaving the old file.
    void LoadFromFile(const QString &path, bool all, const QString &group);
    void SaveToFile(const QString &path) const;

private:
    QList<TCommSign> FItems;
};

// Largest "AddressBook.dat" read.
constexpr qsizetype MaxAddressBookSize = 64 * 1024 * 1024;

// The interfaces of the address book, in the order offered.
QStringList CommSignInterfaces();
// A port text after editing: "COM" + the number after a leading "COM" (at most
// three digits) or of the whole text; no number or one below 1 gives "COM1".
// A device path ("/dev/...") stays as it is.
QString NormalizeComPort(const QString &text);

class TAddressBook {
public:
    // The application-data folder + "AddressBook.dat".
    static QString DefaultFileName();

    // ---- Queries of the jobs and the link settings ----

    // Clears list and fills it from the rows in row order: every sign for the
    // group "All", else the signs of that group exactly (InsertSign each).
    void CollectGroup(const QString &group, TCommSignList &list) const;
    // Appends a sign; a modem sign goes right after the run of modem signs of
    // the same phone that starts at the first such sign.
    static void InsertSign(TCommSignList &list, const TCommSign &sign);
    // False for an empty name; else whether FillGroups holds it (ignoring case).
    bool IsGroup(const QString &name) const;
    // The group names; with at least one sign, an empty entry and "All" first.
    void FillGroups(QStringList &strings) const;
    // The first row whose address text is that number.
    bool FindSignByAddress(int address, TCommSign &sign) const;

    // ---- Rows and group names (the window's contents) ----

    int RowCount() const;
    TCommSign Row(int index) const;
    QList<TCommSign> Rows() const;
    QStringList GroupNames() const;
    void AddRow(const TCommSign &sign);
    void SetRow(int index, const TCommSign &sign);
    void DeleteRow(int index);
    void Clear();
    // A trimmed, non-empty name not yet held (ignoring case) joins the names.
    void AddGroupName(const QString &name);
    // Removes the name when no row has that group.
    void RemoveGroupIfUnused(const QString &name);

    // What the shown sign was when Edit was pressed.
    struct TEditOrigin {
        QString Address;
        QString Host;
        QString Group;
        QString Interface;
    };
    // The duplicate and group-name checks of saving a sign (texts trimmed,
    // host = the host field's text): empty when the sign may be saved, else
    // the message to show. editing is null for a new sign.
    QString CheckSign(const TCommSign &sign, const QString &host, const TEditOrigin *editing) const;

    enum TSortColumn { SortAddress, SortGroup, SortParameter3 };
    // Address and Parameter3 compare as numbers (texts that are no numbers
    // compare as equal); Group as text ignoring case when descending, as
    // numbers when ascending. Rows that compare equal keep their order.
    void SortRows(TSortColumn column, bool descending);

    // ---- The file ----

    // Replaces rows and group names with the signs of path, in file order. A
    // missing file gives an empty book. A damaged file throws EStreamError and
    // leaves the book as it was; the file is then kept aside before the next
    // save replaces it.
    void LoadFile(const QString &path);
    // Sorts the rows by phone, creates the folder, writes every sign (modem
    // signs of one phone together) through a save file. Throws Exception and
    // leaves the old file when it cannot be written.
    void SaveFile(const QString &path);
    // Where a damaged file is kept: path + ".damaged".
    static QString DamagedFileName(const QString &path);

private:
    void CollectLocked(const QString &group, TCommSignList &list) const;
    void RemoveGroupIfUnusedLocked(const QString &name);
    void AddGroupNameLocked(const QString &name);

    mutable QMutex FLock;
    QList<TCommSign> FRows;
    QStringList FGroups;
    QString FDamagedFile;  // a file that failed to load, not yet kept aside
};

// The program's one address book: the window shows it, the jobs query it.
TAddressBook &GlobalAddressBook();
