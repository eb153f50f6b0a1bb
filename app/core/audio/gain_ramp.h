#pragma once

#include <algorithm>

// A gain that moves to its target in a straight line over a fixed number of frames, so that a
// mute, a solo or a volume change never steps the waveform (a step is heard as a click).
class GainRamp {
public:
    explicit GainRamp(int rampFrames, float initial = 1.f)
        : m_step(1.f / float(std::max(rampFrames, 1)))
        , m_current(initial)
        , m_target(initial) {}

    void setTarget(float target) { m_target = target; }
    float target() const { return m_target; }
    float current() const { return m_current; }
    bool isSteady() const { return m_current == m_target; }
    // Jumps to the target: for a start from silence, where there is nothing to step from.
    void settle() { m_current = m_target; }

    // The gain for the next frame.
    float next() {
        if (m_current < m_target)
            m_current = std::min(m_target, m_current + m_step);
        else if (m_current > m_target)
            m_current = std::max(m_target, m_current - m_step);
        return m_current;
    }

private:
    float m_step;
    float m_current;
    float m_target;
};
