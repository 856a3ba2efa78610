#pragma once
// How the program tells two file names apart: exactly, as the file system
// here does, so that "Logo.png" and "logo.png" are two files. Only names read
// from older files, written where letter case did not count, may be matched
// without regard to case, and only when nothing matches exactly.
#include <QString>

// The two names name the same file.
inline bool SameFileName(const QString &a, const QString &b)
{
    return a == b;
}

// A name from an older file that differs from the other only in letter case.
inline bool SameFileNameIgnoringCase(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}
