/*
 * Turns the errno of a failed change into the reason a box shows, and puts the path and reason
 * after the box's own words.
 */
#include "core/changereason.h"

#include <cerrno>

#include <QObject>

#include "atomicfile/atomicfile.h"

namespace ChangeReason {

QString of(int err)
{
    if (err == EEXIST)
        return QObject::tr("that name is taken");
    // A zero errno means the system left no reason.
    return err ? AtomicFile::systemReason(err) : QObject::tr("it could not be done");
}

QString boxText(const QString &text, const QString &path, const QString &reason)
{
    return text + QStringLiteral("\n\n") + AtomicFile::failureText(path, reason);
}

}  // namespace ChangeReason
