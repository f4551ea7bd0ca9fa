// Writes an SD-card folder of demonstration aircraft logs and, when asked,
// the photos the first survey's camera took.

#include "harleklog/harlekdemo.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>

#include <cstdio>

#include "demophotos.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString photos;
    // "--photos" may stand anywhere among the arguments. When it has a value, both are removed,
    // leaving only the log folder and the optional start time.
    const int option = args.indexOf(QStringLiteral("--photos"));
    if (option >= 0 && option + 1 < args.size()) {
        photos = args.at(option + 1);
        args.erase(args.begin() + option, args.begin() + option + 2);
    }
    // A trailing "--photos" with no value leaves photos empty, and a value starting with "-"
    // counts as missing too; both cases fall through to the usage text.
    if (args.isEmpty() || args.size() > 2 || args.at(0).startsWith('-')
        || (option >= 0 && (photos.isEmpty() || photos.startsWith('-')))) {
        std::fprintf(stderr,
                     "usage: korvel-demo-logs <folder> [first start, yyyy-MM-ddThh:mm UTC] [--photos <folder>]\n"
                     "Writes demo Korvel Harlek log folders into <folder>; with --photos also the\n"
                     "first survey's photos (JPEG, capture times in EXIF) into the photo folder.\n");
        return 2;
    }
    // This fixed default applies when no start is given, so every such run writes the same card.
    QDateTime start = QDateTime(QDate(2026, 6, 12), QTime(9, 30), Qt::UTC);
    if (args.size() == 2) {
        start = QDateTime::fromString(args.at(1), QStringLiteral("yyyy-MM-ddThh:mm"));
        start.setTimeSpec(Qt::UTC);
        // A string that cannot be parsed yields an invalid date-time, and setting the spec does
        // not make it valid, so this check catches it.
        if (!start.isValid()) {
            std::fprintf(stderr, "korvel-demo-logs: invalid start time \"%s\"\n", qPrintable(args.at(1)));
            return 2;
        }
    }
    const QString root = QDir(args.at(0)).absolutePath();
    std::string error;
    // An empty list of names signals failure, with the reason placed in error.
    const auto names = harleklog::writeDemoCard(root.toStdString(), start.toMSecsSinceEpoch(), &error);
    if (names.empty()) {
        std::fprintf(stderr, "korvel-demo-logs: %s\n", error.c_str());
        return 1;
    }
    for (const auto& n : names)
        std::printf("%s/%s\n", qPrintable(root), n.c_str());
    if (!photos.isEmpty()) {
        const QString folder = QDir(photos).absolutePath();
        // The survey comes from the same start as the card, so its tags are those of the first
        // survey's photos that the usage text names.
        const HarlekLogContent survey = harleklog::demoSurvey(start.toMSecsSinceEpoch());
        QString failed;
        if (!DemoPhotos::write(folder, survey.tags, &failed)) {
            std::fprintf(stderr, "korvel-demo-logs: %s\n", qPrintable(failed));
            return 1;
        }
        std::printf("%s: %d photos\n", qPrintable(folder), int(survey.tags.size()));
    }
    return 0;
}
