#include "feature/presentation/widgets/shower_waveform/player_widget.h"

#include "common/app_theme.h"
#include "core/platform/async_task.h"
#include "core/services/just_tooltip_controllers.h"
#include "feature/presentation/bloc/manager/manager_cubit.h"
#include "feature/presentation/widgets/appbar/hint_bubble.h"
#include "feature/presentation/widgets/shower_waveform/audio_cutter.h"
#include "feature/presentation/widgets/shower_waveform/download_button.h"
#include "feature/presentation/widgets/shower_waveform/player_reports.h"
#include "feature/presentation/widgets/shower_waveform/player_texts.h"
#include "l10n/app_localizations.h"

#include <QCheckBox>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QSlider>
#include <QIcon>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

using std::chrono::milliseconds;

namespace {
// Sliders hold hundredths; the speed and scale sliders move in 25 steps over 0.5..2.0.
constexpr int kRateStep = 6;
constexpr int kHintWidth = 220;

QCoro::Task<VoidOutcome> sendThrough(QPointer<ManagerCubit> manager, QueryParamsStats params)
{
    if (!manager)
        co_return VoidOutcome(ServerFailure(QStringLiteral("no state holder")));
    co_return co_await manager->sendSoundStatistics(std::move(params));
}

QCoro::Task<void> sendAndForget(StatisticsSender send, QueryParamsStats params)
{
    co_await send(std::move(params));
}

// A control group with its hint: a tooltip on hover, and the bubble the info button flips
// (the player's hints are controllers 2 to 5, in the bar's order).
QWidget *group(const QString &hint, int controller, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setToolTip(hint);
    box->setAccessibleDescription(hint);
    new HintBubble(box, hint, kHintWidth, true, controller);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(6, 0, 6, 0);
    row->setSpacing(4);
    return box;
}

QSlider *rateSlider(QWidget *parent)
{
    auto *slider = new QSlider(Qt::Horizontal, parent);
    slider->setRange(50, 200);
    slider->setSingleStep(kRateStep);
    slider->setPageStep(kRateStep);
    slider->setValue(100);
    slider->setFixedWidth(90);
    return slider;
}

// Light transport glyphs for the dark bar; the disabled look is derived from them.
QIcon transportIcon(const QString &kind)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(AppTheme::kOnSurface));
    if (kind == QLatin1String("stop")) {
        p.drawRoundedRect(QRectF(9, 9, 14, 14), 2, 2);
    } else if (kind == QLatin1String("play")) {
        p.drawPolygon(QPolygonF({QPointF(10, 7), QPointF(25, 16), QPointF(10, 25)}));
    } else {
        p.drawRoundedRect(QRectF(9, 8, 5, 16), 1.5, 1.5);
        p.drawRoundedRect(QRectF(18, 8, 5, 16), 1.5, 1.5);
    }
    p.end();
    QIcon icon(pixmap);
    QPixmap dim(pixmap.size());
    dim.fill(Qt::transparent);
    QPainter d(&dim);
    d.setOpacity(0.28);
    d.drawPixmap(0, 0, pixmap);
    d.end();
    icon.addPixmap(dim, QIcon::Disabled);
    return icon;
}

QString oneDecimal(double value)
{
    return QString::number(value, 'f', 1);
}
} // namespace

ResizeHandle::ResizeHandle(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ResizeHandle"));
    setFixedHeight(10);
    setCursor(Qt::SizeVerCursor);
}

void ResizeHandle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_hover ? QColor(AppTheme::kPrimary) : QColor(AppTheme::kOutline));
    painter.drawRoundedRect(QRectF((width() - 40) / 2.0, (height() - 3) / 2.0, 40, 3), 1.5, 1.5);
}

void ResizeHandle::enterEvent(QEnterEvent *)
{
    m_hover = true;
    update();
}

void ResizeHandle::leaveEvent(QEvent *)
{
    m_hover = false;
    update();
}

void ResizeHandle::mousePressEvent(QMouseEvent *event)
{
    m_lastY = int(event->globalPosition().y());
}

void ResizeHandle::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_lastY)
        return;
    const int y = int(event->globalPosition().y());
    const int dy = y - *m_lastY;
    m_lastY = y;
    if (dy != 0)
        Q_EMIT dragged(dy);
}

void ResizeHandle::mouseReleaseEvent(QMouseEvent *)
{
    m_lastY.reset();
}

int PlayerWidget::resizedHeight(int height, int dy)
{
    return std::clamp(height - dy, kMinHeight, kMaxHeight);
}

std::optional<double> PlayerWidget::wheelScale(double scale, int wheelDelta)
{
    // A wheel turned toward the user zooms out.
    const double next = std::round((wheelDelta < 0 ? scale - 0.1 : scale + 0.1) * 10.0) / 10.0;
    if (next < kMinScale - 1e-9 || next > kMaxScale + 1e-9)
        return std::nullopt;
    return next;
}

QString PlayerWidget::timeText(std::optional<qint64> cutterDurationMs,
                               std::optional<milliseconds> playhead,
                               std::optional<milliseconds> length)
{
    QString first;
    if (cutterDurationMs && *cutterDurationMs <= 0)
        first = PlayerTexts::clock(milliseconds(*cutterDurationMs));
    const QString now = playhead && playhead->count() != 0 ? PlayerTexts::clock(*playhead)
                                                           : QString();
    const QString total = length ? PlayerTexts::clock(*length) : QString();
    return QStringLiteral("| ") + first + QStringLiteral(" | ") + now + QStringLiteral(" | ")
           + total + QStringLiteral(" |");
}

PlayerWidget::PlayerWidget(Inputs inputs, QWidget *parent)
    : QWidget(parent)
    , m_in(std::move(inputs))
    , m_player(m_in.player)
    , m_cutter(m_in.cutter)
    , m_controller(m_in.player)
    , m_interval(new IntervalConvertor(this))
{
    setObjectName(QStringLiteral("PlayerWidget"));
    // Until a track is chosen there is nothing to play or select: the panel keeps to its bar,
    // leaving the height to the list above, and takes no keyboard focus from the page.
    m_idle = !m_in.samples && !m_in.placeholder;
    // The page's last keyboard stop; it takes the focus when it appears, so space and Escape
    // reach it at once.
    setFocusPolicy(m_idle ? Qt::NoFocus : Qt::StrongFocus);
    if (m_in.sound && m_in.sound->duration.count() > 0) {
        // The catalogue's length stands until the player reports its own.
        m_length = m_in.sound->duration;
        m_controller.setDuration(m_in.sound->duration);
        m_interval->setDuration(m_in.sound->duration);
    }

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *handle = new ResizeHandle(this);
    connect(handle, &ResizeHandle::dragged, this,
            [this](int dy) { setWaveformHeight(resizedHeight(m_height, dy)); });
    column->addWidget(handle);
    handle->setVisible(!m_idle);
    column->addWidget(buildBar());

    m_area = new QWidget(this);
    m_area->setObjectName(QStringLiteral("waveformArea"));
    m_area->setFixedHeight(m_height);
    auto *areaColumn = new QVBoxLayout(m_area);
    areaColumn->setContentsMargins(0, 0, 0, 0);
    areaColumn->setSpacing(0);
    if (m_in.samples && !m_in.samples->isEmpty()) {
        SelectWaveform::Inputs select;
        select.controller = &m_controller;
        select.interval = m_interval;
        select.cutter = m_cutter;
        select.pause = [player = m_player] {
            if (player)
                player->pause();
        };
        select.title = m_in.title.value_or(QString());
        select.soundtrackId = m_in.soundtrackId;
        select.sendStatistics = statisticsSender();
        m_select = new SelectWaveform(std::move(select), m_area);
        m_select->setSamples(*m_in.samples);
        if (m_player && m_player->hasFailed())
            m_select->setPlaybackFailed(true);
        if (m_length)
            m_select->setTrackLength(*m_length);
        m_select->installEventFilter(this);
        areaColumn->addWidget(m_select, 1);
        m_scroll = new QScrollBar(Qt::Horizontal, m_area);
        m_scroll->setFixedHeight(8);
        m_scroll->setRange(0, 0);
        m_scroll->hide();
        connect(m_scroll, &QScrollBar::valueChanged, this,
                [this](int value) { m_select->setScrollOffset(value); });
        areaColumn->addWidget(m_scroll);
    } else {
        m_placeholder = m_in.placeholder ? m_in.placeholder : new QWidget;
        m_placeholder->setParent(m_area);
        areaColumn->addWidget(m_placeholder, 1);
    }
    column->addWidget(m_area);
    m_area->setVisible(!m_idle);

    if (m_player) {
        m_state = m_player->state() == AudioPlayer::State::playing ? AudioPlayer::State::playing
                                                                   : AudioPlayer::State::stopped;
        connect(m_player, &AudioPlayer::durationChanged, this, [this](milliseconds length) {
            if (length.count() <= 0)
                return;
            m_length = length;
            m_controller.setDuration(length);
            m_interval->setDuration(length);
            if (m_select)
                m_select->setTrackLength(length);
            refreshTimes();
        });
        connect(m_player, &AudioPlayer::positionChanged, this, &PlayerWidget::showPosition);
        connect(m_player, &AudioPlayer::firstFrameAudible, this, [this] {
            if (!m_listenPending)
                return;
            m_listenPending = false;
            if (isVisible() && m_in.soundtrackId != 0)
                fireAndForget(sendAndForget(
                    statisticsSender(),
                    QueryParamsStats{QueryParamsStats::kListen, m_in.soundtrackId}));
        });
        connect(m_player, &AudioPlayer::failed, this, [this] {
            m_listenPending = false;
            if (m_select)
                m_select->setPlaybackFailed(true);
        });
        connect(m_player, &AudioPlayer::stateChanged, this, [this](AudioPlayer::State state) {
            m_state = state;
            refreshButtons();
        });
        connect(m_player, &AudioPlayer::playbackCompleted, this, [this] {
            m_state = AudioPlayer::State::stopped;
            m_controller.setPositionTime(Micros(0));
            refreshButtons();
            refreshTimes();
            if (m_select)
                m_select->update();
        });
    }
    if (m_in.manager) {
        // The panel follows the manager in place; only the auto-play switch shows its state.
        connect(m_in.manager, &ManagerCubit::stateChanged, this, [this](const ManagerState &state) {
            if (m_autoPlay->isChecked() != state.autoPlay) {
                const QSignalBlocker blocker(m_autoPlay);
                m_autoPlay->setChecked(state.autoPlay);
            }
        });
    }

    // A new panel starts with the playhead at zero.
    m_controller.setPositionTime(Micros(0));
    refreshButtons();
    refreshTimes();
}

PlayerWidget::~PlayerWidget()
{
    if (m_player)
        m_player->stop();
}

StatisticsSender PlayerWidget::statisticsSender() const
{
    QPointer<ManagerCubit> manager = m_in.manager;
    return [manager](QueryParamsStats params) { return sendThrough(manager, std::move(params)); };
}

QWidget *PlayerWidget::buildBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("playerBar"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 2, 8, 2);
    row->setSpacing(2);

    auto *transport = group(l10n(L10n::playerTransport), JustTooltipControllers::kPlayerTransport, bar);
    auto button = [&](const QString &icon, const QString &name) {
        auto *b = new QToolButton(transport);
        b->setObjectName(name);
        b->setIcon(transportIcon(icon));
        b->setIconSize(QSize(18, 18));
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        transport->layout()->addWidget(b);
        return b;
    };
    m_stop = button(QStringLiteral("stop"), QStringLiteral("stopButton"));
    m_play = button(QStringLiteral("play"), QStringLiteral("playButton"));
    m_pause = button(QStringLiteral("pause"), QStringLiteral("pauseButton"));
    connect(m_stop, &QToolButton::clicked, this, &PlayerWidget::stopPlayback);
    connect(m_play, &QToolButton::clicked, this, &PlayerWidget::play);
    connect(m_pause, &QToolButton::clicked, this, [this] {
        if (m_player)
            m_player->pause();
    });
    row->addWidget(transport);

    auto *volume = group(l10n(L10n::playerVolume), JustTooltipControllers::kPlayerVolume, bar);
    m_autoPlay = new QCheckBox(volume);
    m_autoPlay->setObjectName(QStringLiteral("autoPlaySwitch"));
    m_autoPlay->setFocusPolicy(Qt::NoFocus);
    m_autoPlay->setChecked(m_in.manager ? m_in.manager->state().autoPlay : m_in.autoPlay);
    connect(m_autoPlay, &QCheckBox::toggled, this, [this](bool on) {
        if (m_in.manager)
            m_in.manager->setAutoPlay(on);
    });
    m_volumeSlider = new QSlider(Qt::Horizontal, volume);
    m_volumeSlider->setObjectName(QStringLiteral("volumeSlider"));
    m_volumeSlider->setRange(0, 100);
    m_volumeSlider->setValue(100);
    m_volumeSlider->setFixedWidth(90);
    m_volumeSlider->setFocusPolicy(Qt::NoFocus);
    m_volumeText = new QLabel(QStringLiteral("100"), volume);
    m_volumeText->setFixedWidth(26);
    connect(m_volumeSlider, &QSlider::valueChanged, this, [this](int value) {
        m_volume = value / 100.0;
        m_volumeText->setText(QString::number(value));
        if (m_player)
            m_player->setVolume(m_volume);
    });
    volume->layout()->addWidget(m_autoPlay);
    volume->layout()->addWidget(m_volumeSlider);
    volume->layout()->addWidget(m_volumeText);
    row->addWidget(volume);

    auto *speed = group(l10n(L10n::playerSpeed), JustTooltipControllers::kPlayerSpeed, bar);
    m_speedSlider = rateSlider(speed);
    m_speedSlider->setObjectName(QStringLiteral("speedSlider"));
    m_speedSlider->setFocusPolicy(Qt::NoFocus);
    m_speedText = new QLabel(oneDecimal(1.0), speed);
    connect(m_speedSlider, &QSlider::valueChanged, this, [this](int value) {
        const double rate = value / 100.0;
        m_controller.setSpeed(rate);
        m_speedText->setText(oneDecimal(rate));
        if (m_player)
            m_player->setPlaybackRate(rate);
    });
    speed->layout()->addWidget(m_speedSlider);
    speed->layout()->addWidget(m_speedText);
    row->addWidget(speed);

    auto *zoom = group(l10n(L10n::playerScale), JustTooltipControllers::kPlayerScale, bar);
    m_scaleSlider = rateSlider(zoom);
    m_scaleSlider->setObjectName(QStringLiteral("scaleSlider"));
    m_scaleSlider->setFocusPolicy(Qt::NoFocus);
    m_scaleText = new QLabel(oneDecimal(1.0), zoom);
    connect(m_scaleSlider, &QSlider::valueChanged, this,
            [this](int value) { applyScale(value / 100.0); });
    zoom->layout()->addWidget(m_scaleSlider);
    zoom->layout()->addWidget(m_scaleText);
    row->addWidget(zoom);

    auto *dots = new QLabel(QStringLiteral("⋯"), bar);
    dots->setStyleSheet(QStringLiteral("color: %1; font-size: 16px;")
                            .arg(QColor(AppTheme::kOnSurfaceMuted).name()));
    row->addWidget(dots);
    m_download = new DownloadButton(m_cutter, m_in.soundtrackId, m_in.soundtrack, m_in.manager,
                                    statisticsSender(), bar);
    m_download->setFocusPolicy(Qt::NoFocus);
    row->addWidget(m_download);

    m_title = new QLabel(bar);
    m_title->setObjectName(QStringLiteral("playerTitle"));
    m_title->setMinimumWidth(40);
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    const QString title = m_in.title.value_or(QString());
    m_title->setText(title);
    m_title->setToolTip(title);
    row->addWidget(m_title, 1);

    m_times = new QLabel(bar);
    m_times->setObjectName(QStringLiteral("playerTimes"));
    m_times->setStyleSheet(QStringLiteral("font-family: monospace;"));
    row->addWidget(m_times);
    return bar;
}

void PlayerWidget::refreshButtons()
{
    const bool loaded = m_select != nullptr;
    const bool playing = m_state == AudioPlayer::State::playing;
    m_stop->setEnabled(loaded && (playing || m_state == AudioPlayer::State::paused));
    m_play->setEnabled(loaded && !playing);
    m_pause->setEnabled(loaded && playing);
}

void PlayerWidget::refreshTimes()
{
    std::optional<qint64> cutterDuration;
    if (m_cutter)
        cutterDuration = m_cutter->durationMs();
    std::optional<milliseconds> playhead;
    if (m_controller.positionTime())
        playhead = std::chrono::duration_cast<milliseconds>(*m_controller.positionTime());
    const QString text = timeText(cutterDuration, playhead, m_length);
    // The label repaints only when a shown second changes, not on every tick.
    if (text != m_shownTimes) {
        m_shownTimes = text;
        m_times->setText(text);
    }
}

void PlayerWidget::showPosition(std::chrono::microseconds position)
{
    if (m_controller.positionTime() == position)
        return;
    m_controller.setPositionTime(position);
    if (m_select)
        m_select->update();
    refreshTimes();
}

void PlayerWidget::play()
{
    if (!m_player)
        return;
    const auto at = m_controller.positionTime();
    if (at && at->count() > 0) {
        try {
            m_player->seek(*at);
        } catch (const std::exception &error) {
            reportPlayerError(QStringLiteral("Seek failed: ") + QString::fromUtf8(error.what()));
        }
    }
    m_player->resume();
    // Counted once the sound is heard, not when asked for: a track that never sounds (still
    // arriving, missing, not audio) is no listen.
    m_listenPending = true;
}

void PlayerWidget::playPause()
{
    if (!m_player)
        return;
    if (m_state == AudioPlayer::State::playing)
        m_player->pause();
    else
        m_player->resume();
}

void PlayerWidget::stopPlayback()
{
    m_controller.setPositionTime(Micros(0));
    if (m_player)
        m_player->stop();
    if (m_select)
        m_select->update();
    refreshTimes();
}

void PlayerWidget::applyScale(double scale)
{
    scale = std::clamp(scale, kMinScale, kMaxScale);
    m_controller.setScale(scale);
    m_interval->setScale(scale);
    m_scaleText->setText(oneDecimal(scale));
    const int sliderValue = int(std::lround(scale * 100));
    if (m_scaleSlider->value() != sliderValue) {
        const QSignalBlocker blocker(m_scaleSlider);
        m_scaleSlider->setValue(sliderValue);
    }
    layoutWaveform();
    if (m_scroll)
        m_scroll->setValue(int(m_controller.startXofCenterPosition()));
    if (m_select)
        m_select->update();
}

void PlayerWidget::setWaveformHeight(int height)
{
    m_height = std::clamp(height, kMinHeight, kMaxHeight);
    m_area->setFixedHeight(m_height);
}

void PlayerWidget::layoutWaveform()
{
    if (!m_select)
        return;
    const double w = m_select->width();
    m_controller.setWidth(w);
    m_interval->setWidth(w);
    const int extra = std::max(0, int(std::ceil(w * m_controller.scale() - w)));
    m_scroll->setRange(0, extra);
    m_scroll->setPageStep(int(w));
    m_scroll->setVisible(extra > 0);
    m_select->setScrollOffset(m_scroll->value());
}

bool PlayerWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_select) {
        if (event->type() == QEvent::Resize) {
            layoutWaveform();
        } else if (event->type() == QEvent::Wheel) {
            auto *wheel = static_cast<QWheelEvent *>(event);
            const int delta = wheel->angleDelta().y();
            if (delta != 0) {
                if (const auto next = wheelScale(m_controller.scale(), delta))
                    applyScale(*next);
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PlayerWidget::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space && m_select) {
        playPause();
        return;
    }
    if (event->key() == Qt::Key_Escape && m_select) {
        m_select->clearSelection();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PlayerWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_firstShown)
        return;
    m_firstShown = true;
    if (!m_idle)
        setFocus(Qt::OtherFocusReason);
    if (m_in.autoPlay && m_select) {
        QTimer::singleShot(0, this, [this] { play(); });
    }
}
