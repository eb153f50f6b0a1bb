#pragma once

#include <QObject>
#include <QPointer>

// The process-wide reference to the main page's audio player, through which other pages (the
// stems page) stop it. The main page publishes it on every build; it goes null with the
// player.
class MainPlayer
{
public:
    static void publish(QObject *player);
    static QObject *current();

private:
    static QPointer<QObject> &reference();
};
