/*
 * Maps between a horizontal offset on the drawn waveform and a time in the track, where the drawn
 * length is width times scale. PositionConvertor keeps both forms of one position; once a time is
 * known, changing width or scale keeps it and moves x. AudioController adds seeking the player
 * whenever x is set. IntervalConvertor pairs two positions as the selection's ends, puts them in
 * order when read, and signals changes to the ends but not to the geometry.
 */
#include "feature/presentation/bloc/player/position_convertor.h"

#include "feature/presentation/bloc/player/audio_player.h"

#include <cmath>

std::optional<Micros> PositionConvertor::timeAt(double x, std::optional<double> width,
                                                double scale, std::optional<Micros> duration)
{
    if (!width || !duration)
        return std::nullopt;
    const double drawn = *width * scale;
    // The negated test also rejects a NaN length. With width 500, scale 2 and a 10 s track, x =
    // 250 is a quarter of 1000 and gives 2.5 s. The result is not clamped, so x outside the
    // drawing gives a time outside the track.
    if (!(drawn > 0) || !std::isfinite(x))
        return std::nullopt;
    return Micros(std::llround(x * double(duration->count()) / drawn));
}

std::optional<double> PositionConvertor::xAt(Micros t, std::optional<double> width, double scale,
                                             std::optional<Micros> duration)
{
    // A zero duration is refused here because it is the divisor.
    if (!width || !duration || duration->count() <= 0)
        return std::nullopt;
    return *width * scale * double(t.count()) / double(duration->count());
}

void PositionConvertor::setPositionX(double x)
{
    m_positionX = x;
    // Until width and duration are known only x is stored, and the time keeps its earlier value.
    if (auto t = timeAt(x, m_width, m_scale, m_duration))
        m_positionTime = *t;
}

void PositionConvertor::setPositionTime(Micros t)
{
    m_positionTime = t;
    if (auto x = xAt(t, m_width, m_scale, m_duration))
        m_positionX = *x;
}

void PositionConvertor::setWidth(double width)
{
    m_width = width;
    recomputeX();
}

void PositionConvertor::setScale(double scale)
{
    m_scale = scale;
    recomputeX();
}

void PositionConvertor::setDuration(Micros duration)
{
    // Neither x nor the time moves here; the new length counts from the next change of position,
    // width or scale.
    m_duration = duration;
}

void PositionConvertor::reset()
{
    m_positionX.reset();
    m_positionTime.reset();
}

void PositionConvertor::recomputeX()
{
    // Without a time there is nothing to derive x from, so an x set earlier stays as it is.
    if (!m_positionTime)
        return;
    if (auto x = xAt(*m_positionTime, m_width, m_scale, m_duration))
        m_positionX = *x;
}

AudioController::AudioController(AudioPlayer *player)
    : m_player(player)
{
}

void AudioController::setPositionX(double x)
{
    PositionConvertor::setPositionX(x);
    if (!width() || !duration() || !m_player || !positionTime())
        return;
    try {
        m_player->seek(*positionTime());
    } catch (...) {
        // A player that cannot seek yet keeps playing where it is; the playhead still moves.
    }
}

void AudioController::offsetTime(int ms)
{
    const Micros now = positionTime().value_or(Micros(0));
    // The step is scaled by the speed: 200 ms at speed 1.5 moves the position by 300 ms. A missing
    // position counts as zero.
    setPositionTime(now + Micros(std::llround(double(ms) * 1000.0 * m_speed)));
}

double AudioController::startXofCenterPosition() const
{
    if (!width())
        return 0;
    // Gives the left edge that puts the playhead mid-view: with width 1000, x = 700 gives 200,
    // while x = 300 gives 0 because the view cannot start before the track.
    const double p = positionX().value_or(0);
    const double half = *width() / 2;
    return p > half ? p - half : 0;
}

IntervalConvertor::IntervalConvertor(QObject *parent)
    : QObject(parent)
{
}

double IntervalConvertor::startX() const
{
    // The ends may be set in either order, so the smaller x is the start; an unset end counts as
    // 0.
    return std::min(m_first.positionX().value_or(0), m_second.positionX().value_or(0));
}

double IntervalConvertor::endX() const
{
    return std::max(m_first.positionX().value_or(0), m_second.positionX().value_or(0));
}

std::optional<Micros> IntervalConvertor::startT() const
{
    const auto a = m_first.positionTime();
    const auto b = m_second.positionTime();
    // Ordering needs both times. With one missing, startT answers for the first end and endT for
    // the second, so either may be empty.
    if (a && b)
        return std::min(*a, *b);
    return a;
}

std::optional<Micros> IntervalConvertor::endT() const
{
    const auto a = m_first.positionTime();
    const auto b = m_second.positionTime();
    if (a && b)
        return std::max(*a, *b);
    return b;
}

bool IntervalConvertor::isSelect() const
{
    // Two ends at the same x make no selection, and both need a time and a duration as well.
    return m_first.positionX() && m_second.positionX()
        && *m_first.positionX() != *m_second.positionX() && startT() && endT()
        && m_first.duration() && m_second.duration();
}

bool IntervalConvertor::inSelect(double x) const
{
    // Both edges are outside: x exactly on a boundary is not in the selection.
    return isSelect() && startX() < x && x < endX();
}

void IntervalConvertor::setStartX(double x)
{
    m_first.setPositionX(x);
    Q_EMIT changed();
}

void IntervalConvertor::setEndX(double x)
{
    m_second.setPositionX(x);
    Q_EMIT changed();
}

void IntervalConvertor::setWidth(double width)
{
    m_first.setWidth(width);
    m_second.setWidth(width);
}

void IntervalConvertor::setScale(double scale)
{
    m_first.setScale(scale);
    m_second.setScale(scale);
}

void IntervalConvertor::setDuration(Micros duration)
{
    m_first.setDuration(duration);
    m_second.setDuration(duration);
}

void IntervalConvertor::clear()
{
    // Only the positions go; width, scale and duration stay for the next selection.
    m_first.reset();
    m_second.reset();
    Q_EMIT changed();
}
