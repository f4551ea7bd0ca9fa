#pragma once
// The red line that says a workspace folder's drive does not answer, so a
// list that waits on it is not taken for empty or for the program hanging.
// It follows DriveWork by itself: shown while work on one of its folders'
// drives is late, gone once that drive answers or is pulled. Of several of
// its folders on one drive it names the one the late work is in, else the
// drive.
#include <QStringList>

#include "core/drive/noticelabel.h"

class DriveNotice : public NoticeLabel
{
    Q_OBJECT
public:
    explicit DriveNotice(QWidget *parent = nullptr);

    // The folders this notice speaks for.
    void setFolders(const QStringList &folders);
    QStringList folders() const { return m_folders; }

    // The notice's words for a folder whose drive does not answer.
    static QString textFor(const QString &folder);

private:
    void refresh();
    QString named(const QString &folder) const;

    QStringList m_folders;
};
