#pragma once
// What a test's file system is made to lack, by name, as the door simulates
// it: "folder" (a lock on a folder refused with EBADF, as NFS does),
// "nolocks" (every lock refused with ENOLCK: no lock service), anything else
// nothing.
#include <QString>

#include <cerrno>

#include "atomicfile/atomicfile.h"

inline void simulateLacks(const QString &what)
{
    AtomicFile::Simulation s;
    if (what == QLatin1String("folder"))
        s.folderLockError = EBADF;
    else if (what == QLatin1String("nolocks"))
        s.lockError = ENOLCK;
    AtomicFile::simulate(s);
}
