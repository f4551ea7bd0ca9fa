#pragma once
// Whether a program a test started has ended, as the user sees it.
#include <QFile>
#include <QProcess>

namespace KorvelTest {

// Gone, a zombie, or exiting (PF_EXITING) in the kernel, where the system
// may keep a process whose calls wait on a drive.
inline bool processEnded(const QProcess &child)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(child.processId()));
    if (child.state() == QProcess::NotRunning || !stat.open(QIODevice::ReadOnly))
        return true;
    const QList<QByteArray> fields = stat.readAll().split(')').last().trimmed().split(' ');
    return fields.value(0) == "Z" || (fields.value(6).toULongLong() & 0x4) != 0;
}

}  // namespace KorvelTest
