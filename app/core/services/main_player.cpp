/*
 * Shares one function-local QPointer between publish() and current(); it does not own the player.
 */
#include "core/services/main_player.h"

QPointer<QObject> &MainPlayer::reference()
{
    static QPointer<QObject> player;
    return player;
}

void MainPlayer::publish(QObject *player)
{
    reference() = player;
}

QObject *MainPlayer::current()
{
    return reference().data();
}
