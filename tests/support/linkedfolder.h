#pragma once
// A workspace folder made a link to a folder elsewhere (on a stick), its own
// folder set aside meanwhile, as with a workspace kept on a stick. The
// folder is back as it was when this goes.
#include <QDir>
#include <QFile>
#include <QString>

namespace KorvelTest {

class LinkedFolder {
public:
    LinkedFolder(const QString &folder, const QString &target) : m_folder(folder)
    {
        m_aside = QDir().rename(m_folder, m_folder + ".local");
        m_linked = m_aside && QDir().mkpath(target) && QFile::link(target, m_folder);
    }
    ~LinkedFolder()
    {
        if (!m_aside)
            return;
        QFile::remove(m_folder);
        QDir().rename(m_folder + ".local", m_folder);
    }
    LinkedFolder(const LinkedFolder &) = delete;
    LinkedFolder &operator=(const LinkedFolder &) = delete;

    bool linked() const { return m_linked; }

private:
    QString m_folder;
    bool m_aside = false, m_linked = false;
};

}  // namespace KorvelTest
