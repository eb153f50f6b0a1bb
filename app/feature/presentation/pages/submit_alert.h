#pragma once

#include <QDialog>
#include <functional>

class QPushButton;

// A yes/no confirmation: yes runs the action and closes, no and Escape only close.
class SubmitAlert : public QDialog
{
    Q_OBJECT
public:
    SubmitAlert(const QString &title, const QString &text, std::function<void()> action,
                QWidget *parent = nullptr);

    QPushButton *yesButton() const { return m_yes; }
    QPushButton *noButton() const { return m_no; }

private:
    std::function<void()> m_action;
    QPushButton *m_yes = nullptr;
    QPushButton *m_no = nullptr;
};
