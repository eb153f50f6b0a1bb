#pragma once

// The stems the client knows, in the order they are fetched and shown, and one fetched stem.
#include <QList>
#include <QtGlobal>
#include <QString>

#include <array>
#include <optional>

enum class StemKind { drums, bass, guitar, piano, other };

enum class StemIcon { equaliser, waves, musicNote, pianoKeys, blurredDots };

struct StemDefinition
{
    StemKind kind;
    const char *key;
    QString label;
    quint32 colour; // 0xAARRGGBB
    StemIcon icon;

    // The kind's name as used in file names ("drums").
    QString name() const { return QString::fromLatin1(key); }
};

// The fixed table of stems; labels follow the interface language.
const std::array<StemDefinition, 5> &stemDefinitions();

struct StemEntity
{
    StemDefinition definition;
    QList<double> peaks;
    bool enabled = true;
    QString path;

    StemEntity copyWith(bool isEnabled) const
    {
        StemEntity copy = *this;
        copy.enabled = isEnabled;
        return copy;
    }
};

// A part of the track as fractions of its duration, 0 <= start < end <= 1.
struct StemSelection
{
    double start = 0;
    double end = 0;

    friend bool operator==(const StemSelection &, const StemSelection &) = default;
};
