#pragma once

#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>

// The keys of the main page and what each does, in the interface language: opened by "?" and
// with the hints of the info button, closed by Escape, "?" or its button. Not modal, so the keys
// it lists can be tried while it is open. Owned by the page; deletes itself when closed.
class KeySheet : public QDialog
{
    Q_OBJECT
public:
    explicit KeySheet(QWidget *parent = nullptr);

    // Each key (or keys) with what it does, in the order the sheet lists them.
    static QList<QPair<QString, QString>> entries();

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
