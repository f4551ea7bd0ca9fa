#pragma once
// Finds the recordings (.ara, .arv) that paths name, on the threads of
// their drives (DriveSteps), never on the window's: a stick that stops
// answering holds its own search, and the window says so meanwhile. A
// folder is searched at any depth one folder a step, so a large tree on a
// slow card is not taken for a drive that hangs; the paths are searched
// side by side.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

class RecordingFinder : public QObject {
    Q_OBJECT
public:
    // What one path named.
    struct Result {
        QString path;
        bool folder = false;  // searched below; else taken by its name
        QStringList files;    // the recordings, a folder's sorted
    };

    explicit RecordingFinder(QObject *parent = nullptr);
    ~RecordingFinder() override;

    // Searches the paths side by side; found() tells what they name once
    // all of them are read, in their order. A path that is no folder counts
    // by its name alone (".ara" or ".arv" in any case).
    void find(const QStringList &paths);
    // Forgets every search under way: none of it is told.
    void drop();
    bool isFinding() const { return !m_searches.isEmpty(); }
    // The folders whose step is on its drive's thread now.
    QStringList reading() const;

signals:
    // late: a step went past its drive's deadline on the way.
    void found(const QVector<RecordingFinder::Result> &results, bool late);
    void readingChanged();

private:
    struct Search;
    void step(Search *search, int walk);
    void ended(Search *search);

    QVector<Search *> m_searches;
};
