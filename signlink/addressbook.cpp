/*
 * Holds the address book of signs in memory, as rows plus distinct group names guarded by FLock,
 * and stores it as a binary file: a 32-bit count, then eight WordStr texts per sign. LoadFile
 * parses the whole file before it swaps the rows in under the lock, so a damaged file leaves the
 * current rows as they were and is remembered in FDamagedFile, and the next SaveFile to that path
 * copies it aside first. Methods named with "Locked" expect the caller to hold FLock, and their
 * public wrappers take it. CheckSign validates a new or edited sign against the existing rows and
 * the file encoding, and CollectGroup builds per-group lists in which modem signs that share
 * Parameter3 stay together.
 */
#include "signlink/addressbook.h"
#include "signlink/comm.h"
#include "platform/safefile.h"

#include "foundation/common.h"
#include "foundation/resstrings.h"
#include "foundation/streamstr.h"
#include "platform/exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <optional>

namespace {

// Eight empty WordStr texts: the smallest sign record.
constexpr qsizetype MinSignRecordSize = 8 * 2;

std::optional<qint64> AsNumber(const QString &text)
{
    // The text is trimmed first, so " 12 " gives 12, while "12a" and "" give no number.
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

// Texts that are no numbers compare as equal to anything.
int CompareNumbers(const QString &a, const QString &b)
{
    // "10" against "9" gives 1 because the values compare as numbers, not as text. "3" against "x"
    // gives 0.
    const auto x = AsNumber(a), y = AsNumber(b);
    if (!x || !y)
        return 0;
    return *x < *y ? -1 : *x > *y ? 1 : 0;
}

// A stable insertion sort: safe with a comparison that is not a strict order
// (texts that are no numbers are "equal" to every number).
template <typename Compare>
void InsertionSort(QList<TCommSign> &rows, Compare compare)
{
    // Only adjacent rows are swapped, and only while the earlier one compares greater, so equal
    // rows never pass each other. With addresses "5", "x", "3", the "x" compares equal to both
    // neighbours, so "3" stays after "5".
    for (qsizetype i = 1; i < rows.size(); ++i)
        for (qsizetype j = i; j > 0 && compare(rows[j - 1], rows[j]) > 0; --j)
            rows.swapItemsAt(j - 1, j);
}

void SortRowsOf(QList<TCommSign> &rows, TAddressBook::TSortColumn column, bool descending)
{
    // The sign flips numeric comparisons for descending order. For groups, ascending compares the
    // names as numbers, while descending compares them as text, ignoring case.
    const int sign = descending ? -1 : 1;
    InsertionSort(rows, [&](const TCommSign &a, const TCommSign &b) {
        switch (column) {
        case TAddressBook::SortAddress:
            return sign * CompareNumbers(a.Address, b.Address);
        case TAddressBook::SortGroup:
            if (descending)
                return sign * a.Group.compare(b.Group, Qt::CaseInsensitive);
            return CompareNumbers(a.Group, b.Group);
        case TAddressBook::SortParameter3:
            return sign * CompareNumbers(a.Parameter3, b.Parameter3);
        }
        // Reached only for a column value not listed above; such rows are left in place.
        return 0;
    });
}

}  // namespace

bool TCommSign::IsModem() const
{
    // An exact, case-sensitive match on the interface text.
    return Interface == QLatin1String("MODEM");
}

QString TCommSign::GPRSClient() const
{
    // Returns the first of Parameter1 to Parameter3 that is not blank, trimmed; when all three are
    // blank, the result is empty.
    for (const QString *text : {&Parameter1, &Parameter2, &Parameter3})
        if (!text->trimmed().isEmpty())
            return text->trimmed();
    return QString();
}

// ---- TCommSignList -----------------------------------------------------------

void TCommSignList::SaveToStream(TStreamWriter &stream) const
{
    // LoadFromStream reads the eight texts in this same order, so the two lists must change
    // together.
    stream.WriteU32(uint32_t(FItems.size()));
    for (const TCommSign &s : FItems) {
        for (const QString *text : {&s.Address, &s.Name, &s.Location, &s.Group, &s.Interface, &s.Parameter1,
                                    &s.Parameter2, &s.Parameter3})
            WriteWordStr(stream, *text);
    }
}

void TCommSignList::LoadFromStream(TBoundedReader &stream, bool all, const QString &group)
{
    // The all flag, or a group equal to the localized "All" text, keeps every sign. Otherwise the
    // group must match exactly, case included.
    const bool every = all || group == LoadResString(SAddrAll);
    const uint32_t count = stream.ReadCount(MinSignRecordSize);
    // Records gather in a local list and are appended only after all of them are read. An
    // exception partway through leaves FItems unchanged, and a successful load adds to the items
    // already present.
    QList<TCommSign> items;
    for (uint32_t i = 0; i < count; ++i) {
        TCommSign s;
        for (QString *text : {&s.Address, &s.Name, &s.Location, &s.Group, &s.Interface, &s.Parameter1,
                              &s.Parameter2, &s.Parameter3})
            ReadWordStr(stream, *text);
        if (every || s.Group == group)
            items.append(s);
    }
    FItems.append(items);
}

void TCommSignList::LoadFromFile(const QString &path, bool all, const QString &group)
{
    // Errors from reading the file are thrown outside the try and pass through unwrapped. Only
    // parse errors get the path and the bad-format text added.
    TBoundedReader stream(TBoundedReader::ReadFile(path, MaxAddressBookSize));
    try {
        LoadFromStream(stream, all, group);
    } catch (const EStreamError &e) {
        throw EStreamError(QStringLiteral("%1: %2 (%3)")
                               .arg(QDir::toNativeSeparators(path), LoadResString(SBadFileFormat), e.Message()));
    }
}

void TCommSignList::SaveToFile(const QString &path) const
{
    TStreamWriter stream;
    // The whole stream is built in memory first, so a conversion error stops the save before the
    // file is written.
    SaveToStream(stream);
    WriteWholeFile(path, stream.Data());
}

// ---- Helpers -----------------------------------------------------------------

QStringList CommSignInterfaces()
{
    return {QStringLiteral("RS232"), QStringLiteral("RS422"), QStringLiteral("RS485"),
            QStringLiteral("MODEM"), QStringLiteral("TCPIP"), QStringLiteral("GPRS")};
}

QString NormalizeComPort(const QString &text)
{
    const QString t = text.trimmed();
    // Device paths starting with "/" are returned unchanged. Otherwise up to three characters
    // after a "COM" prefix (any case) are read as the number: "com12" gives "COM12", "7" gives
    // "COM7", "COM1234" gives "COM123", and "COM0", "abc" and "" give "COM1".
    if (t.startsWith('/'))
        return t;
    QString digits = t;
    if (t.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
        digits = t.mid(3, 3);
    bool ok = false;
    const int n = digits.toInt(&ok);
    if (!ok || n < 1)
        return QStringLiteral("COM1");
    return QStringLiteral("COM%1").arg(n);
}

// ---- TAddressBook ------------------------------------------------------------

QString TAddressBook::DefaultFileName()
{
    // The file name is appended to GetAppDataFolder() with no separator added.
    return GetAppDataFolder() + QStringLiteral("AddressBook.dat");
}

QString TAddressBook::DamagedFileName(const QString &path)
{
    // For example, "/x/AddressBook.dat" gives "/x/AddressBook.dat.damaged".
    return path + QStringLiteral(".damaged");
}

void TAddressBook::InsertSign(TCommSignList &list, const TCommSign &sign)
{
    // Non-modem signs go to the end. A modem sign goes right after the first run of modem signs
    // with the same Parameter3: for [M 5551, R, M 5551] and a new M 5551, the first loop stops at
    // 0, the second at 1, so the sign is inserted at 1.
    if (!sign.IsModem()) {
        list.Add(sign);
        return;
    }
    const auto samePhone = [&](int i) {
        return list.GetItem(i).IsModem() && list.GetItem(i).Parameter3 == sign.Parameter3;
    };
    int i = 0;
    while (i < list.Count() && !samePhone(i))
        ++i;
    while (i < list.Count() && samePhone(i))
        ++i;
    list.Insert(i, sign);  // at the end when there is no run or it reaches the end
}

void TAddressBook::CollectLocked(const QString &group, TCommSignList &list) const
{
    list.Clear();
    const bool every = group == LoadResString(SAddrAll);
    for (const TCommSign &s : FRows)
        if (every || s.Group == group)
            InsertSign(list, s);
}

void TAddressBook::CollectGroup(const QString &group, TCommSignList &list) const
{
    QMutexLocker lock(&FLock);
    CollectLocked(group, list);
}

void TAddressBook::FillGroups(QStringList &strings) const
{
    QMutexLocker lock(&FLock);
    strings = FGroups;
    // An empty book gives only the group names. Otherwise the result is an empty entry, then
    // "All", then the groups.
    if (!FRows.isEmpty()) {
        strings.prepend(LoadResString(SAddrAll));
        strings.prepend(QString());
    }
}

bool TAddressBook::IsGroup(const QString &name) const
{
    // An empty name is never a group. The comparison ignores case, and "All" counts as a group
    // while there are rows.
    if (name.isEmpty())
        return false;
    QStringList groups;
    FillGroups(groups);
    return groups.contains(name, Qt::CaseInsensitive);
}

bool TAddressBook::FindSignByAddress(int address, TCommSign &sign) const
{
    QMutexLocker lock(&FLock);
    for (const TCommSign &s : FRows) {
        bool ok = false;
        const int value = s.Address.toInt(&ok);
        // The first row whose address parses to that number wins, so "05" matches 5.
        if (ok && value == address) {
            sign = s;
            return true;
        }
    }
    return false;
}

int TAddressBook::RowCount() const
{
    QMutexLocker lock(&FLock);
    return int(FRows.size());
}

TCommSign TAddressBook::Row(int index) const
{
    QMutexLocker lock(&FLock);
    // An index out of range gives a default-constructed sign.
    return FRows.value(index);
}

QList<TCommSign> TAddressBook::Rows() const
{
    QMutexLocker lock(&FLock);
    return FRows;
}

QStringList TAddressBook::GroupNames() const
{
    QMutexLocker lock(&FLock);
    return FGroups;
}

void TAddressBook::AddRow(const TCommSign &sign)
{
    QMutexLocker lock(&FLock);
    FRows.append(sign);
}

void TAddressBook::SetRow(int index, const TCommSign &sign)
{
    QMutexLocker lock(&FLock);
    // Indices out of range are ignored, here and in DeleteRow.
    if (index >= 0 && index < FRows.size())
        FRows[index] = sign;
}

void TAddressBook::DeleteRow(int index)
{
    QMutexLocker lock(&FLock);
    if (index >= 0 && index < FRows.size())
        FRows.removeAt(index);
}

void TAddressBook::Clear()
{
    QMutexLocker lock(&FLock);
    FRows.clear();
    // FDamagedFile is kept, so a later save still preserves the damaged file.
    FGroups.clear();
}

void TAddressBook::AddGroupNameLocked(const QString &name)
{
    // The name is trimmed, and a case-insensitive duplicate is not added, so the first spelling
    // stays.
    const QString n = name.trimmed();
    if (!n.isEmpty() && !FGroups.contains(n, Qt::CaseInsensitive))
        FGroups.append(n);
}

void TAddressBook::AddGroupName(const QString &name)
{
    QMutexLocker lock(&FLock);
    AddGroupNameLocked(name);
}

void TAddressBook::RemoveGroupIfUnusedLocked(const QString &name)
{
    // The group is removed only while no row uses exactly that name, case included.
    for (const TCommSign &s : FRows)
        if (s.Group == name)
            return;
    FGroups.removeAll(name);
}

void TAddressBook::RemoveGroupIfUnused(const QString &name)
{
    QMutexLocker lock(&FLock);
    RemoveGroupIfUnusedLocked(name);
}

QString TAddressBook::CheckSign(const TCommSign &sign, const QString &host, const TEditOrigin *editing) const
{
    QMutexLocker lock(&FLock);
    bool accepted = false;
    // An edit that keeps the original address and group skips the duplicate scan when the
    // interface changed or the host is the same.
    if (editing) {
        const bool sameAddressGroup = sign.Address == editing->Address && sign.Group == editing->Group;
        accepted = sameAddressGroup && (sign.Interface != editing->Interface || host == editing->Host);
    }
    if (!accepted) {
        const bool tcpip = sign.Interface == QLatin1String("TCPIP");
        for (const TCommSign &row : FRows) {
            if (row.Address != sign.Address || row.Group != sign.Group)
                continue;
            if (tcpip && row.Interface == QLatin1String("TCPIP")) {
                if (row.Parameter1.compare(sign.Parameter1, Qt::CaseInsensitive) == 0)
                    return LoadResString(SSignAddressGroupIpExists);
                continue;
            }
            return LoadResString(SSignAddressGroupExists);
        }
    }
    // The localized "All" text is refused as a group name, because it serves as the filter for
    // every sign.
    if (sign.Group == LoadResString(SAddrAll))
        return LoadResString(SPleaseInputAnotherGroupName);
    // The address travels as one byte: a larger number would reach another sign.
    bool ok = false;
    const qint64 address = sign.Address.trimmed().toLongLong(&ok);
    if (!ok || !IsSignAddress(address))
        return QStringLiteral("The sign address \"%1\" is not within 0 to %2.").arg(sign.Address).arg(MaxSignAddress);
    // Refused here rather than when the window closes and writes the file.
    try {
        // Writing a one-sign list to a throwaway stream raises any EConvertError from the text
        // encoding, and its message is returned.
        TCommSignList one;
        one.Add(sign);
        TStreamWriter probe;
        one.SaveToStream(probe);
    } catch (const EConvertError &e) {
        return e.Message();
    }
    // An empty result means the sign is acceptable.
    return QString();
}

void TAddressBook::SortRows(TSortColumn column, bool descending)
{
    QMutexLocker lock(&FLock);
    SortRowsOf(FRows, column, descending);
}

void TAddressBook::LoadFile(const QString &path)
{
    TCommSignList list;
    // A missing file gives an empty book. On a parse error the path is remembered and the error
    // rethrown before the rows are touched.
    if (QFileInfo::exists(path)) {
        try {
            list.LoadFromFile(path, true, QString());
        } catch (const EStreamError &) {
            QMutexLocker lock(&FLock);
            FDamagedFile = path;
            throw;
        }
    }
    QMutexLocker lock(&FLock);
    FRows = list.Items();
    // Groups are rebuilt from the rows only, so names added through AddGroupName that no row uses
    // are lost.
    FGroups.clear();
    for (const TCommSign &s : FRows)
        AddGroupNameLocked(s.Group);
}

void TAddressBook::SaveFile(const QString &path)
{
    QMutexLocker lock(&FLock);
    // The rows in memory are reordered by Parameter3 before writing, so Rows() shows the new order
    // afterwards. CollectLocked then applies the modem grouping of InsertSign.
    SortRowsOf(FRows, SortParameter3, false);
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (FDamagedFile == path && QFileInfo::exists(path)) {
        // The user's old signs may still be recovered from the damaged file.
        const QString kept = DamagedFileName(path);
        // QFile::copy does not overwrite an existing file, so the old copy is removed first. If
        // the copy fails, the exception leaves FDamagedFile set and the file unwritten, so the
        // next save tries again.
        QFile::remove(kept);
        if (!QFile::copy(path, kept))
            throw Exception(QStringLiteral("Can not keep the damaged %1 as %2.")
                                .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(kept)));
    }
    FDamagedFile.clear();
    TCommSignList list;
    CollectLocked(LoadResString(SAddrAll), list);
    list.SaveToFile(path);
}

TAddressBook &GlobalAddressBook()
{
    // A function-local static, initialized once on the first call, as C++ guarantees even with
    // concurrent callers.
    static TAddressBook book;
    return book;
}
