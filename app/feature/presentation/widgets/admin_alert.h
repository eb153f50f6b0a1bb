#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

// The one-button notice: a rounded dialog with a short message and an OK button. Opened
// through NavigationService::showDialogWindow; the button and Escape close it.
class AdminAlert : public QDialog {
    Q_OBJECT
public:
    explicit AdminAlert(const QString &message, QWidget *parent = nullptr);

    QString message() const;
    QPushButton *okButton() const { return m_ok; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QLabel *m_text = nullptr;
    QPushButton *m_ok = nullptr;
};
