/*
 * Collects one line of text and starts the creation of a set with it. Enter in the field and the
 * send button both lead to submit, which either leaves the dialog open or starts the request and
 * accepts. Cancelling rejects the dialog without touching the manager.
 */
#include "feature/presentation/widgets/set_widgets/new_set_dialog.h"

#include "core/platform/async_task.h"
#include "feature/presentation/bloc/manager/manager_cubit.h"
#include "l10n/app_localizations.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

NewSetDialog::NewSetDialog(ManagerCubit *manager, QWidget *parent)
    : QDialog(parent)
    , m_manager(manager)
{
    const QString titleText = l10n(L10n::setTitle);
    setAccessibleName(l10n(L10n::createNew));
    auto *layout = new QVBoxLayout(this);

    auto *label = new QLabel(titleText, this);
    layout->addWidget(label);
    m_field = new QLineEdit(this);
    m_field->setFixedWidth(300);
    m_field->setPlaceholderText(titleText);
    m_field->setAccessibleName(titleText);
    m_field->addAction(style()->standardIcon(QStyle::SP_FileDialogDetailedView),
                       QLineEdit::LeadingPosition);
    // Links the label to the field, so assistive tools can tell which input it describes.
    label->setBuddy(m_field);
    layout->addWidget(m_field);

    auto *buttons = new QHBoxLayout;
    m_send = new QPushButton(l10n(L10n::sendIn),
                             this);
    m_cancel = new QPushButton(l10n(L10n::cancellation),
                               this);
    for (QPushButton *button : {m_send, m_cancel}) {
        // Enter belongs to the field (it sends), not to whichever button is the default.
        button->setAutoDefault(false);
        button->setAccessibleName(button->text());
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);

    connect(m_field, &QLineEdit::returnPressed, this, &NewSetDialog::submit);
    connect(m_send, &QPushButton::clicked, this, &NewSetDialog::submit);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_field->setFocus();
}

void NewSetDialog::submit()
{
    const QString name = m_field->text();
    // Trimming serves the test alone: "   " stops here, while " Rain " goes on with its blanks.
    if (name.trimmed().isEmpty())
        return;
    // The request is started and not awaited, so the dialog closes without knowing the outcome. It
    // runs on the manager, not on this dialog.
    fireAndForget(m_manager->collectionNew(name));
    accept();
}
