#pragma once

#include <QDialog>
#include <QString>

// The small square notice of a licence export: a progress ring while it runs, then a check
// with the success text or a cross with the error text. The caller closes it after a delay; a
// click outside or Escape does not.
class DownloadingDialog : public QDialog
{
    Q_OBJECT
public:
    // `mode` is "loading", "success" or "error".
    DownloadingDialog(const QString &mode, QWidget *parent = nullptr);

    const QString &mode() const { return m_mode; }
    // The text shown under the icon; empty while loading.
    QString text() const;

    static QString successText();
    static QString errorText();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString m_mode;
    QString m_text;
};
