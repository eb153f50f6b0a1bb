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
    enum class Mode { loading, success, error };
    Q_ENUM(Mode)

    DownloadingDialog(Mode mode, QWidget *parent = nullptr);

    Mode mode() const { return m_mode; }
    // The text shown under the icon; empty while loading.
    QString text() const;

    static QString successText();
    static QString errorText();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    Mode m_mode;
    QString m_text;
};
