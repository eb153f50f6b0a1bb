/*
 * Holds one shown flag per hint and emits shownChanged() after the flag is written, so a slot that
 * calls isShown() already sees the new value.
 */
#include "core/services/just_tooltip_controllers.h"

JustTooltipControllers &JustTooltipControllers::instance()
{
    static JustTooltipControllers controllers;
    return controllers;
}

void JustTooltipControllers::resetForTests()
{
    JustTooltipControllers &controllers = instance();
    for (int i = 0; i < kCount; ++i) {
        if (controllers.m_shown[i]) {
            controllers.m_shown[i] = false;
            Q_EMIT controllers.shownChanged(i, false);
        }
    }
}

bool JustTooltipControllers::isShown(int index) const
{
    // The range is checked first, so -1 or 6 answers false without touching the array.
    return index >= 0 && index < kCount && m_shown[index];
}

void JustTooltipControllers::onPressed()
{
    for (int i = 0; i < kCount; ++i) {
        m_shown[i] = !m_shown[i];
        Q_EMIT shownChanged(i, m_shown[i]);
    }
}
