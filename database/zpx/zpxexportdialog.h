#pragma once
// Lets the operator tick workspace items and a target file, then writes them
// into one exchange archive through the export progress window.
#include <QDialog>
#include <QList>
#include <QStringList>

#include <functional>
#include <optional>

#include "core/drive/oneinflight.h"
#include "database/zpx/zpxformat.h"

class DriveNotice;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class ZPXExportDialog : public QDialog
{
    Q_OBJECT
public:
    // Kinds as selectItem numbers them.
    enum ItemKind { FlightPlanItem = 0, MapItem = 1, LogItem = 2, ProjectItem = 3 };

    explicit ZPXExportDialog(QWidget *parent = nullptr);
    ~ZPXExportDialog() override;

    // Ticks the item; one of a kind not listed yet is ticked once it is.
    void selectItem(int kind, const QString &name);
    // Lists every kind, each on its folder's drive: waited for a moment,
    // else shown when the drive answers.
    void fillData();
    DriveNotice *notice() const { return m_notice; }
    // The workspace folders the last fill found missing (a pulled stick);
    // the dialog says them above the items.
    QStringList missingFolders() const { return m_missingFolders; }
    // Every kind listed (missingFolders() then says all there is to say).
    bool isFilled() const;
    // Megabytes (1,000,000 bytes) of the selection.
    double getSizeOfSelected(const QStringList &maps, const QStringList &flightplans,
                             const QStringList &logs, const QStringList &projects) const;

    QTreeWidget *tree() const { return m_tree; }
    QLineEdit *pathField() const { return m_path; }
    QPushButton *saveButton() const { return m_save; }
    QCheckBox *deleteBox() const { return m_delete; }
    void setPlaces(const ZPX::Places &places) { m_places = places; }

signals:
    void filled();

public slots:
    void saveClicked();
    void browseClicked();

private:
    struct Listing {
        QStringList names;
        bool rootThere = false;
    };
    static Listing readKind(ZPX::Kind k, const QString &folder, const QString &root);
    static double sizeOf(const ZPX::Places &places, int kind, const QStringList &names);
    struct Look {
        bool gone = false;  // a kind's folder is gone
        double mb = 0.0;
    };
    void lookAtSelection(int kind, Look look, std::function<void(std::optional<Look>)> done);
    void exportSelection(double mb);
    QString rootOf(int kind) const;
    // Save waits for every list and a target file.
    void updateSave();
    void listKind(int kind);
    void listNow(int kind);
    void showKind(int kind, const Listing &listing);
    void checkChild(int kind, const QString &name);
    QStringList checked(int kind) const;

    ZPX::Places m_places;
    QLabel *m_missing;
    DriveNotice *m_notice;
    QStringList m_missingFolders;
    QTreeWidget *m_tree;
    QTreeWidgetItem *m_top[4] = {};
    QList<QTreeWidgetItem *> m_children[4];
    QStringList m_toSelect[4];
    bool m_listed[4] = {};
    OneInFlight<> m_listings[4];
    bool m_rootMissing[4] = {};
    bool m_looking = false;  // the selection's drives are asked
    QLineEdit *m_path;
    QPushButton *m_save;
    QCheckBox *m_delete;
};
