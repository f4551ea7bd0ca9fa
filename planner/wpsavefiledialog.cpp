/*
 * Asks the operator for a plan name and keeps it only once it passes checks. An empty name or one
 * that breaks NameRule is told, and the dialog stays open. An accepted name sets getName and
 * clears isCanceled. Whether the name is free is not checked here; tellNameTaken is the warning a
 * caller shows when it is not.
 */
#include "planner/wpsavefiledialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "core/namerule.h"
#include "core/prompt/prompt.h"

WPSaveFileDialog::WPSaveFileDialog(QWidget *parent, const QString &name) : QDialog(parent)
{
    setWindowTitle(tr("Save flightplan"));
    setWindowIcon(QIcon(QStringLiteral(":/saveWP.png")));
    m_edit = new QLineEdit(name);
    // The validator is parented to the field, so it is deleted with it; it limits typing, not the
    // name passed in.
    m_edit->setValidator(new QRegularExpressionValidator(NameRule::pattern(), m_edit));
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(tr("Name of flightplan:")));
    row->addWidget(m_edit);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addStretch();
    layout->addWidget(m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &WPSaveFileDialog::okayclicked);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Signal to signal: Enter goes through okayclicked's checks just as the OK button does.
    connect(m_edit, &QLineEdit::returnPressed, m_buttons, &QDialogButtonBox::accepted);
}

void WPSaveFileDialog::okayclicked()
{
    const QString name = m_edit->text();
    if (name.isEmpty()) {
        Prompt::message(this, QStringLiteral(":/icons/80/warning"), tr("No flightplan name!"),
                        tr("No flightplan name given. Please type in a name"));
        return;
    }
    // The same rule as the field's validator: a name given from outside
    // (the proposed name) must not slip past it.
    if (!NameRule::isValid(name)) {
        Prompt::message(this, QStringLiteral(":/icons/80/warning"), tr("Invalid name!"),
                        tr("A flightplan name has 2 to 100 letters, digits, blanks, '-', '(' or "
                           "')' and starts with a letter or digit."));
        return;
    }
    m_name = name;
    // m_canceled starts true and turns false only here, so Cancel, Escape or closing the window
    // all leave it true.
    m_canceled = false;
    accept();
}

void WPSaveFileDialog::cancelclicked()
{
    m_canceled = true;
    reject();
}

void WPSaveFileDialog::tellNameTaken(QWidget *parent)
{
    Prompt::message(parent, QStringLiteral(":/icons/80/warning"), tr("Name already exists!"),
                    tr("A Flightplan with this name already exists. Please choose a "
                       "diffentent name or delete/rename the other one in your database."));
}
