#pragma once

// The strip below the player that shows the stem engine's background download: progress and
// time left while it runs, the reason when it failed, nothing otherwise.
#include <QWidget>

#include <chrono>
#include <optional>

class QLabel;
class QProgressBar;

class EngineDownloadBanner : public QWidget
{
    Q_OBJECT
public:
    explicit EngineDownloadBanner(QWidget *parent = nullptr);

    // The time-left part of the banner (L10n::engineTimeLeft with seconds or minutes); empty
    // for none or zero.
    static QString timeLeftText(std::optional<std::chrono::seconds> left);

private:
    void refresh();

    QLabel *m_icon;
    QLabel *m_text;
    QProgressBar *m_bar;
};
