#pragma once

#include <QString>
#include <QtGlobal>

// The card colour of a genre or super tag: an integer in text form, 0xAARRGGBB from the
// highest byte down. Cards whose decor cannot be read are grey rather than invisible.
constexpr quint32 kDecorGrey = 0xFF9E9E9E;

inline quint32 decorArgb(const QString &decor)
{
    const QString text = decor.trimmed();
    bool ok = false;
    qint64 value = 0;
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = text.mid(2).toLongLong(&ok, 16);
    else
        value = text.toLongLong(&ok, 10);
    return ok ? static_cast<quint32>(value & 0xFFFFFFFF) : kDecorGrey;
}
