#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStackedWidget>

class QDialog;
class QWidget;

// Opens pages and modal dialogs from anywhere. Pages are pushed over the main page on the root's
// page stack and closed with goBack(); dialogs are window-modal and awaited until they close.
// One per process: reach it through instance(); tests start afresh with resetForTests().
class NavigationService : public QObject {
    Q_OBJECT
public:
    static NavigationService &instance();
    static void resetForTests();

    // The page stack of the root; its first page is the main page and is never popped.
    void attach(QStackedWidget *navigator);
    QStackedWidget *navigator() const { return m_navigator; }

    // Pages pushed over the main page.
    int count() const { return m_count; }

    // Takes `page` over, shows it above everything with a short fade-in; count + 1.
    void navigateTo(QWidget *page);
    // Closes and deletes the topmost pushed page; nothing when none is pushed.
    void goBack();

    // Opens `dialog` modal over the current page (a click outside does not close it) and
    // completes with its result code when it closes. The dialog is deleted after it closes.
    QCoro::Task<int> showDialogWindow(QDialog *dialog);
    // Closes the topmost dialog opened through showDialogWindow; pages stay as they are.
    void closeDialog();

    static constexpr int kFadeInMs = 220;

Q_SIGNALS:
    void countChanged(int count);

private:
    QPointer<QStackedWidget> m_navigator;
    QList<QPointer<QDialog>> m_dialogs;
    int m_count = 0;
};
