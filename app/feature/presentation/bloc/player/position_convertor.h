#pragma once

#include <QObject>
#include <QPointer>
#include <chrono>
#include <optional>

#include "feature/presentation/bloc/player/audio_player.h"

using Micros = std::chrono::microseconds;

// One point on the waveform, kept in step between pixels and track time. The drawn waveform
// is width × scale pixels wide and spans the whole track, so x = width × scale × t ÷ duration.
class PositionConvertor {
public:
    virtual ~PositionConvertor() = default;

    std::optional<double> positionX() const { return m_positionX; }
    std::optional<Micros> positionTime() const { return m_positionTime; }
    std::optional<Micros> duration() const { return m_duration; }
    std::optional<double> width() const { return m_width; }
    double scale() const { return m_scale; }

    virtual void setPositionX(double x);
    void setPositionTime(Micros t);
    void setWidth(double width);
    void setScale(double scale);
    void setDuration(Micros duration);
    void reset();

    // Pure mappings; none when the width, the duration or the drawn width is unknown or zero.
    static std::optional<Micros> timeAt(double x, std::optional<double> width, double scale,
                                        std::optional<Micros> duration);
    static std::optional<double> xAt(Micros t, std::optional<double> width, double scale,
                                     std::optional<Micros> duration);

private:
    void recomputeX();

    std::optional<double> m_positionX;
    std::optional<Micros> m_positionTime;
    std::optional<Micros> m_duration;
    std::optional<double> m_width;
    double m_scale = 1.0;
};

// The playhead: a point that also seeks the player when it is moved by x, and advances with
// the playback speed on each tick of the panel's clock.
class AudioController : public PositionConvertor {
public:
    explicit AudioController(AudioPlayer *player = nullptr);

    void setPositionX(double x) override;
    void offsetTime(int ms);
    // Scroll offset that keeps the playhead in the middle of the visible area.
    double startXofCenterPosition() const;

    double speed() const { return m_speed; }
    void setSpeed(double speed) { m_speed = speed; }
    AudioPlayer *player() const { return m_player; }

private:
    QPointer<AudioPlayer> m_player;
    double m_speed = 1.0;
};

// The selection on the waveform: the point where a drag began and the point that follows
// the pointer, in either order. Listeners hear of every change of the points' x.
class IntervalConvertor : public QObject {
    Q_OBJECT
public:
    explicit IntervalConvertor(QObject *parent = nullptr);

    const PositionConvertor &first() const { return m_first; }
    const PositionConvertor &second() const { return m_second; }

    double startX() const;
    double endX() const;
    double lengthX() const { return endX() - startX(); }
    std::optional<Micros> startT() const;
    std::optional<Micros> endT() const;
    bool isSelect() const;
    // The borders count as outside.
    bool inSelect(double x) const;

    void setStartX(double x);
    void setEndX(double x);
    void setWidth(double width);
    void setScale(double scale);
    void setDuration(Micros duration);
    void clear();

Q_SIGNALS:
    void changed();

private:
    PositionConvertor m_first;
    PositionConvertor m_second;
};
