#pragma once

#include <QDialog>

class ManagerCubit;
class QLineEdit;
class QPushButton;

// Asks for the name of a new set. The name goes to the service exactly as typed, blanks
// included; a name of blanks only is not sent and the dialog stays open.
class NewSetDialog : public QDialog
{
    Q_OBJECT
public:
    NewSetDialog(ManagerCubit *manager, QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    QPushButton *sendButton() const { return m_send; }
    QPushButton *cancelButton() const { return m_cancel; }

private:
    void submit();

    ManagerCubit *m_manager;
    QLineEdit *m_field = nullptr;
    QPushButton *m_send = nullptr;
    QPushButton *m_cancel = nullptr;
};
