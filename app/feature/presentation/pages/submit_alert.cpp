/*
 * Builds a modal question from a title, a text and two answer buttons, and hands the yes answer to
 * a callback given by the caller. Yes runs that callback and then accepts the dialog, while No
 * rejects it without running anything. The two helpers above the constructor give the buttons and
 * labels their common look.
 */
#include "feature/presentation/pages/submit_alert.h"
#include "l10n/app_localizations.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QPushButton *answerButton(const QString &label, QWidget *parent)
{
    auto *button = new QPushButton(label, parent);
    button->setFlat(true);
    button->setMinimumSize(100, 30);
    // QDialog makes its push buttons auto-default, which lets Enter press one of them; turning
    // this off keeps Enter from picking an answer by itself.
    button->setAutoDefault(false);
    button->setAccessibleName(label);
    QFont font = button->font();
    font.setPointSize(20);
    button->setFont(font);
    return button;
}

void paintWhite(QLabel *label)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
}
} // namespace

SubmitAlert::SubmitAlert(const QString &title, const QString &text, std::function<void()> action,
                         QWidget *parent)
    : QDialog(parent)
    , m_action(std::move(action))
{
    setWindowTitle(title);
    setAccessibleName(title);
    auto *layout = new QVBoxLayout(this);

    auto *titleLabel = new QLabel(title, this);
    QFont titleFont = titleLabel->font();
    titleFont.setBold(true);
    titleLabel->setFont(titleFont);
    paintWhite(titleLabel);
    layout->addWidget(titleLabel);

    auto *textLabel = new QLabel(text, this);
    textLabel->setWordWrap(true);
    // At most three lines; a longer text is cut rather than growing the dialog.
    textLabel->setMaximumHeight(QFontMetrics(textLabel->font()).lineSpacing() * 3);
    // The label may cut the text at three lines, so the tooltip carries all of it.
    textLabel->setToolTip(text);
    paintWhite(textLabel);
    layout->addWidget(textLabel);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_yes = answerButton(l10n(L10n::yes), this);
    m_no = answerButton(l10n(L10n::no), this);
    buttons->addWidget(m_yes);
    buttons->addWidget(m_no);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    // The action runs while the dialog is still open, and an empty action is allowed: yes then
    // just closes.
    connect(m_yes, &QPushButton::clicked, this, [this] {
        if (m_action)
            m_action();
        accept();
    });
    connect(m_no, &QPushButton::clicked, this, &QDialog::reject);
    // The keyboard starts on No, so a stray Space declines.
    m_no->setFocus();
}
