#pragma once

#include <QObject>
#include <array>

// The six hints that only the app bar's info button shows: 0 the logo's description, 1 the
// search hint, 2 to 5 the player's hints. Only their shown/hidden state lives here; the app
// bar and the player draw them. One per process, created on first use.
class JustTooltipControllers : public QObject
{
    Q_OBJECT
public:
    static constexpr int kCount = 6;
    static constexpr int kLogo = 0;
    static constexpr int kSearch = 1;
    static constexpr int kPlayerTransport = 2;
    static constexpr int kPlayerVolume = 3;
    static constexpr int kPlayerSpeed = 4;
    static constexpr int kPlayerScale = 5;

    static JustTooltipControllers &instance();
    // Tests start with every hint hidden.
    static void resetForTests();

    bool isShown(int index) const;
    // Flips each of the six: a hidden hint is shown, a shown one hidden.
    void onPressed();

Q_SIGNALS:
    void shownChanged(int index, bool shown);

private:
    JustTooltipControllers() = default;

    std::array<bool, kCount> m_shown{};
};
