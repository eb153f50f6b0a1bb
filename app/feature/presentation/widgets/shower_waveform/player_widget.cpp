/*
 * Builds the player panel: a grip for the height, a bar of controls, and an area that shows either
 * the waveform or a placeholder. Control runs in a circle: buttons, sliders and keys call the
 * holder, and the holder's state comes back through applyState(), which rebuilds the area when the
 * content changed and otherwise updates position, length and buttons. Zoom stays inside the panel,
 * where applyScale() and layoutWaveform() keep the controller, the interval, the slider and the
 * scroll bar in agreement. A null m_select means that there is no waveform, and much of the code
 * relies on that.
 */
#include "feature/presentation/widgets/shower_waveform/player_widget.h"

#include "common/app_theme.h"
#include "core/platform/async_task.h"
#include "core/services/just_tooltip_controllers.h"
#include "feature/presentation/bloc/manager/manager_cubit.h"
#include "feature/presentation/bloc/player/player_cubit.h"
#include "feature/presentation/widgets/busy_ring.h"
#include "feature/presentation/widgets/appbar/hint_bubble.h"
#include "feature/presentation/bloc/player/audio_cutter.h"
#include "feature/presentation/widgets/shower_waveform/dragable_widget.h"
#include "feature/presentation/widgets/shower_waveform/download_button.h"
#include "feature/presentation/bloc/player/player_reports.h"
#include "feature/presentation/bloc/player/player_texts.h"
#include "feature/presentation/widgets/snack_bar.h"
#include "l10n/app_localizations.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QMimeData>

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

// Returned without a parent; showContent() puts it into the waveform area, which then owns it. An
// empty text gives a plain black area.
QWidget *messagePlaceholder(const QString &text, bool large)
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("playerPlaceholder"));
    box->setAutoFillBackground(true);
    QPalette palette = box->palette();
    palette.setColor(QPalette::Window, Qt::black);
    box->setPalette(palette);
    auto *column = new QVBoxLayout(box);
    auto *label = new QLabel(text, box);
    label->setObjectName(QStringLiteral("placeholderText"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setBold(large);
    font.setPointSizeF(large ? 16 : 10);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: white;"));
    column->addWidget(label);
    return box;
}

QWidget *loadingPlaceholder()
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("playerPlaceholder"));
    auto *column = new QVBoxLayout(box);
    column->addStretch(1);
    auto *ring = new BusyRing(18, 2, Qt::white, box);
    column->addWidget(ring, 0, Qt::AlignHCenter);
    auto *label = new QLabel(l10n(L10n::trackLoading), box);
    label->setObjectName(QStringLiteral("placeholderText"));
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label);
    column->addStretch(1);
    return box;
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
    // Any name other than "stop" and "play" draws the two bars of pause.
    if (kind == QLatin1String("stop")) {
        p.drawRoundedRect(QRectF(9, 9, 14, 14), 2, 2);
    } else if (kind == QLatin1String("play")) {
        p.drawPolygon(QPolygonF({QPointF(10, 7), QPointF(25, 16), QPointF(10, 25)}));
    } else {
        p.drawRoundedRect(QRectF(9, 8, 5, 16), 1.5, 1.5);
        p.drawRoundedRect(QRectF(18, 8, 5, 16), 1.5, 1.5);
    }
    // The painter must let go of the pixmap before the icon and the dimmed copy read it.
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

// "01:05.2": minutes, seconds and tenths, precise enough to hear where a part starts.
QString tenthsClock(std::chrono::microseconds t)
{
    // Rounded to whole tenths before the split, so a carry reaches the minutes: 59.96 s becomes
    // 600 tenths and reads "01:00.0", not "00:60.0". 65.24 s becomes 652 tenths, which gives 1
    // minute, 5 seconds and 2 tenths. Negative times show as zero.
    const qint64 tenths = std::max<qint64>(0, (t.count() + 50000) / 100000);
    return QStringLiteral("%1:%2.%3")
        .arg(tenths / 600, 2, 10, QLatin1Char('0'))
        .arg(tenths / 10 % 60, 2, 10, QLatin1Char('0'))
        .arg(tenths % 10);
}

// The bar's controls are Tab stops; the one holding the keys wears the accent as a ring.
const QString &focusRingStyle()
{
    static const QString style =
        QStringLiteral("QToolButton:focus, QCheckBox:focus, QSlider:focus {"
                       " border: 2px solid %1; border-radius: 4px; }")
            .arg(QColor(AppTheme::kPrimary).name());
    return style;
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
    // An empty m_lastY means that no drag is under way, so moves without a press are ignored.
    m_lastY = int(event->globalPosition().y());
}

void ResizeHandle::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_lastY)
        return;
    // Measured on the screen, because the grip itself moves as the panel changes height and its
    // own coordinates would shift under the pointer.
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

// The grip lies above the waveform, so dragging down makes the area smaller: a dy of 10 takes 10
// pixels off, within the limits.
int PlayerWidget::resizedHeight(int height, int dy)
{
    return std::clamp(height - dy, kMinHeight, kMaxHeight);
}

// Only the sign of the delta counts, and zero would zoom in, so callers filter it out. The result
// snaps to tenths: 1.0 goes to 1.1, and 1.06 from the slider goes to 1.2 upward or 1.0 downward.
std::optional<double> PlayerWidget::wheelScale(double scale, int wheelDelta)
{
    // A wheel turned toward the user zooms out.
    const double next = std::round((wheelDelta < 0 ? scale - 0.1 : scale + 0.1) * 10.0) / 10.0;
    // The small tolerance keeps rounding error from ruling out the limits themselves. An empty
    // answer means that the step would leave the range and the scale stays as it is.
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
    // A playhead at zero is left blank like a missing one. The separators are written regardless,
    // so a part without a value leaves its slot empty.
    const QString now = playhead && playhead->count() != 0 ? PlayerTexts::clock(*playhead)
                                                           : QString();
    const QString total = length ? PlayerTexts::clock(*length) : QString();
    return QStringLiteral("| ") + first + QStringLiteral(" | ") + now + QStringLiteral(" | ")
           + total + QStringLiteral(" |");
}

PlayerWidget::PlayerWidget(Inputs inputs, QWidget *parent)
    : QWidget(parent)
    , m_in(std::move(inputs))
    , m_holder(m_in.holder)
    , m_interval(new IntervalConvertor(this))
{
    setObjectName(QStringLiteral("PlayerWidget"));
    // m_in.holder stays null in this case, and showEvent() uses that to tell a panel on its own
    // from one driven by a shared holder.
    if (!m_holder) {
        // A panel on its own shows the track it was given, as its own holder's only state.
        m_holder = new PlayerCubit(m_in.player, nullptr, m_in.manager, this);
        if (m_in.samples) {
            PlayerTrack track;
            track.soundtrackId = m_in.soundtrackId;
            track.title = m_in.title.value_or(QString());
            track.sound = m_in.sound.value_or(SoundEntity{});
            track.samples = *m_in.samples;
            m_holder->showTrack(std::move(track), m_in.cutter);
        } else if (m_in.placeholder) {
            m_holder->showLoading();
        }
    }

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_handle = new ResizeHandle(this);
    connect(m_handle, &ResizeHandle::dragged, this,
            [this](int dy) { setWaveformHeight(resizedHeight(m_height, dy)); });
    column->addWidget(m_handle);
    // The bar needs m_holder for its connections, and applyState() below needs the bar's buttons
    // and labels, so the order holder, bar, state must stay.
    m_bar = buildBar();
    column->addWidget(m_bar);

    m_area = new QWidget(this);
    m_area->setObjectName(QStringLiteral("waveformArea"));
    m_area->setFixedHeight(m_height);
    m_areaColumn = new QVBoxLayout(m_area);
    m_areaColumn->setContentsMargins(0, 0, 0, 0);
    m_areaColumn->setSpacing(0);
    column->addWidget(m_area);

    if (m_in.manager) {
        // The panel follows the manager in place; only the auto-play switch shows its state.
        connect(m_in.manager, &ManagerCubit::stateChanged, this, [this](const ManagerState &state) {
            if (m_autoPlay->isChecked() != state.autoPlay) {
                // Without the blocker the change would come back through toggled() and be written
                // to the manager a second time.
                const QSignalBlocker blocker(m_autoPlay);
                m_autoPlay->setChecked(state.autoPlay);
            }
        });
    }
    // The interval is where the selection lives; the holder gets a copy on each change, with both
    // ends empty when nothing is selected.
    connect(m_interval, &IntervalConvertor::changed, this, [this] {
        refreshSelectionText();
        if (m_holder) {
            const bool selected = m_interval->isSelect();
            m_holder->setSelection(selected ? m_interval->startT() : std::nullopt,
                                   selected ? m_interval->endT() : std::nullopt);
        }
    });
    connect(m_holder, &PlayerCubit::stateChanged, this, &PlayerWidget::applyState);
    // Called once by hand, since a state set before the connection would not be announced again.
    applyState(m_holder->state());
    // A placeholder given and not shown (there were samples) is not kept.
    if (m_in.placeholder && m_in.placeholder != m_placeholder)
        delete m_in.placeholder;
    // By now the given placeholder is either on show as m_placeholder or deleted. Cleared, so that
    // a later showContent() doesn't use a pointer to something it has just destroyed.
    m_in.placeholder = nullptr;
}

PlayerWidget::~PlayerWidget()
{
    // The panel that goes away leaves nothing playing.
    if (m_holder) {
        // Disconnected before stop(), so a state change it causes doesn't rebuild a panel that is
        // being torn down. The holder may outlive the panel.
        disconnect(m_holder, nullptr, this, nullptr);
        m_holder->stop();
    }
}

StatisticsSender PlayerWidget::statisticsSender() const
{
    return m_holder ? m_holder->statisticsSender() : StatisticsSender();
}

AudioPlayer::State PlayerWidget::playerState() const
{
    return m_holder ? m_holder->state().playState : AudioPlayer::State::stopped;
}

double PlayerWidget::volume() const
{
    return m_holder ? m_holder->state().volume : 1.0;
}

// Called from applyState() when the panel enters or leaves the empty phase. The flag is kept
// because claimFocus() refuses the focus while idle.
void PlayerWidget::setIdle(bool idle)
{
    m_idle = idle;
    // Until a track is chosen there is nothing to play or select: the panel keeps to its bar,
    // leaving the height to the list above, and takes no keyboard focus from the page. With a
    // track it is the page's last keyboard stop.
    const Qt::FocusPolicy stop = idle ? Qt::NoFocus : Qt::StrongFocus;
    setFocusPolicy(stop);
    for (QWidget *control : {static_cast<QWidget *>(m_stop), static_cast<QWidget *>(m_play),
                             static_cast<QWidget *>(m_pause), static_cast<QWidget *>(m_autoPlay),
                             static_cast<QWidget *>(m_volumeSlider),
                             static_cast<QWidget *>(m_speedSlider),
                             static_cast<QWidget *>(m_scaleSlider),
                             static_cast<QWidget *>(m_download)})
        control->setFocusPolicy(stop);
    m_handle->setVisible(!idle);
    m_area->setVisible(!idle);
}

// Throws away the old waveform or placeholder and builds the one the state asks for. It resets
// position, length and selection, so applyState() has to fill these in after this call and not
// before.
void PlayerWidget::showContent(const PlayerState &state)
{
    // Looked up before anything is deleted: destroying a focused waveform loses the focus, and
    // then it could not be told that the panel had it.
    QWidget *focus = QApplication::focusWidget();
    const bool hadFocus = focus && (focus == this || isAncestorOf(focus));
    m_shownPhase = state.phase;
    m_shownArrival = state.arrival;
    m_shownError = state.errorText;
    if (m_select) {
        delete m_select;
        m_select = nullptr;
    }
    if (m_scroll) {
        delete m_scroll;
        m_scroll = nullptr;
    }
    if (m_placeholder) {
        delete m_placeholder;
        m_placeholder = nullptr;
    }
    // Every track starts with the playhead at zero and nothing selected.
    m_interval->clear();
    m_controller.setPositionTime(Micros(0));
    // With no length remembered, applyState() passes the state's length on again, which the new
    // waveform needs even if it equals the previous one.
    m_length.reset();
    m_shownTimes.clear();

    const PlayerTrack *track = state.track ? &*state.track : nullptr;
    const QString title = track ? track->title : QString();
    m_title->setText(title);
    m_title->setToolTip(title);
    if (track && !track->samples.isEmpty()) {
        SelectWaveform::Inputs select;
        select.controller = &m_controller;
        select.interval = m_interval;
        select.cutter = m_holder->cutter();
        select.title = title;
        select.soundtrackId = track->soundtrackId;
        select.sendStatistics = statisticsSender();
        m_select = new SelectWaveform(std::move(select), m_area);
        m_select->setHolder(m_holder);
        m_select->setSamples(track->samples);
        // The panel listens to the waveform's events to lay it out again on resize and to zoom by
        // the wheel.
        m_select->installEventFilter(this);
        m_areaColumn->addWidget(m_select, 1);
        connect(m_select, &SelectWaveform::copyRequested, this, &PlayerWidget::copySelection);
        m_scroll = new QScrollBar(Qt::Horizontal, m_area);
        m_scroll->setFixedHeight(8);
        // Starts empty and hidden; layoutWaveform() gives it a range once the zoomed waveform is
        // wider than the view.
        m_scroll->setRange(0, 0);
        m_scroll->hide();
        connect(m_scroll, &QScrollBar::valueChanged, this,
                [this](int value) { m_select->setScrollOffset(value); });
        m_areaColumn->addWidget(m_scroll);
        if (m_select->width() > 0)
            layoutWaveform();
        // The zoom is not reset between tracks: applying the controller's present scale again
        // gives the new scroll bar its range and position.
        applyScale(m_controller.scale());
    } else {
        // A placeholder handed in by the caller comes before those chosen by phase. A loaded track
        // without samples gets a blank black area.
        if (m_in.placeholder) {
            m_placeholder = m_in.placeholder;
        } else if (state.phase == PlayerState::Phase::loading) {
            m_placeholder = loadingPlaceholder();
        } else if (state.phase == PlayerState::Phase::error) {
            m_placeholder = messagePlaceholder(state.errorText, true);
        } else if (state.phase == PlayerState::Phase::loaded) {
            m_placeholder = messagePlaceholder(QString(), false);
        } else {
            m_placeholder = new QWidget;
        }
        m_placeholder->setParent(m_area);
        m_areaColumn->addWidget(m_placeholder, 1);
    }
    // Before the first show this is left to showEvent(), because a hidden panel can't take the
    // focus.
    if (hadFocus || m_firstShown)
        claimFocus();
}

void PlayerWidget::claimFocus()
{
    // The page hands the player its keys wherever the focus is, so the panel takes the focus
    // only when nobody holds it (or it did): a list run through by the arrow keys keeps it.
    if (m_idle || !isVisible())
        return;
    QWidget *focus = QApplication::focusWidget();
    if (!focus || focus->window() != window() || focus == this || isAncestorOf(focus))
        setFocus(Qt::OtherFocusReason);
}

// Takes in a whole state of the holder, at construction and after each change. m_shownPhase is
// empty until the first call, which therefore sets the idle look and builds the content in any
// case.
void PlayerWidget::applyState(const PlayerState &state)
{
    const bool idle = state.phase == PlayerState::Phase::empty;
    if (!m_shownPhase || idle != m_idle)
        setIdle(idle);
    // Compared with what is on show, so a mere move of the playhead doesn't rebuild the waveform
    // and lose the selection.
    if (!m_shownPhase || state.phase != *m_shownPhase || state.arrival != m_shownArrival
        || state.errorText != m_shownError)
        showContent(state);
    // A state without a length leaves the last known one in place. Controller, interval and
    // waveform all convert between time and pixels for the same track, so they get the length
    // together.
    if (state.length != m_length && state.length) {
        m_length = state.length;
        m_controller.setDuration(*m_length);
        m_interval->setDuration(*m_length);
        if (m_select)
            m_select->setTrackLength(*m_length);
    }
    if (m_select)
        m_select->setPlaybackFailed(state.playbackFailed);
    showPosition(state.position);
    refreshButtons();
    refreshTimes();
}

QWidget *PlayerWidget::buildBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("playerBar"));
    bar->setStyleSheet(focusRingStyle());
    // Without a track there is nothing to reach by Tab in the bar.
    const Qt::FocusPolicy stop = m_idle ? Qt::NoFocus : Qt::StrongFocus;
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
        b->setFocusPolicy(stop);
        transport->layout()->addWidget(b);
        return b;
    };
    m_stop = button(QStringLiteral("stop"), QStringLiteral("stopButton"));
    m_play = button(QStringLiteral("play"), QStringLiteral("playButton"));
    m_pause = button(QStringLiteral("pause"), QStringLiteral("pauseButton"));
    connect(m_stop, &QToolButton::clicked, this, &PlayerWidget::stopPlayback);
    connect(m_play, &QToolButton::clicked, this, &PlayerWidget::play);
    // Goes straight to the holder, while stop and play pass through the panel; stopping also
    // redraws the waveform and the times.
    connect(m_pause, &QToolButton::clicked, m_holder, &PlayerCubit::pause);
    row->addWidget(transport);

    auto *volume = group(l10n(L10n::playerVolume), JustTooltipControllers::kPlayerVolume, bar);
    m_autoPlay = new QCheckBox(volume);
    m_autoPlay->setObjectName(QStringLiteral("autoPlaySwitch"));
    m_autoPlay->setFocusPolicy(stop);
    m_autoPlay->setChecked(m_in.manager ? m_in.manager->state().autoPlay : m_in.autoPlay);
    // With a manager the choice is stored there and comes back through its state; without one the
    // switch has no effect beyond its own look.
    connect(m_autoPlay, &QCheckBox::toggled, this, [this](bool on) {
        if (m_in.manager)
            m_in.manager->setAutoPlay(on);
    });
    m_volumeSlider = new QSlider(Qt::Horizontal, volume);
    m_volumeSlider->setObjectName(QStringLiteral("volumeSlider"));
    m_volumeSlider->setRange(0, 100);
    m_volumeSlider->setValue(100);
    m_volumeSlider->setFixedWidth(90);
    m_volumeSlider->setFocusPolicy(stop);
    m_volumeText = new QLabel(QStringLiteral("100"), volume);
    m_volumeText->setFixedWidth(26);
    // Connected after the slider got its starting value, so building the bar doesn't send a volume
    // to the holder. The slider's 0 to 100 becomes 0.0 to 1.0.
    connect(m_volumeSlider, &QSlider::valueChanged, this, [this](int value) {
        m_volumeText->setText(QString::number(value));
        m_holder->setVolume(value / 100.0);
    });
    volume->layout()->addWidget(m_autoPlay);
    volume->layout()->addWidget(m_volumeSlider);
    volume->layout()->addWidget(m_volumeText);
    row->addWidget(volume);

    auto *speed = group(l10n(L10n::playerSpeed), JustTooltipControllers::kPlayerSpeed, bar);
    m_speedSlider = rateSlider(speed);
    m_speedSlider->setObjectName(QStringLiteral("speedSlider"));
    m_speedSlider->setFocusPolicy(stop);
    m_speedText = new QLabel(oneDecimal(1.0), speed);
    // The label rounds but the rate doesn't: a slider at 106 plays at 1.06 and shows "1.1".
    connect(m_speedSlider, &QSlider::valueChanged, this, [this](int value) {
        const double rate = value / 100.0;
        m_controller.setSpeed(rate);
        m_speedText->setText(oneDecimal(rate));
        m_holder->setPlaybackRate(rate);
    });
    speed->layout()->addWidget(m_speedSlider);
    speed->layout()->addWidget(m_speedText);
    row->addWidget(speed);

    auto *zoom = group(l10n(L10n::playerScale), JustTooltipControllers::kPlayerScale, bar);
    m_scaleSlider = rateSlider(zoom);
    m_scaleSlider->setObjectName(QStringLiteral("scaleSlider"));
    m_scaleSlider->setFocusPolicy(stop);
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
    m_download = new DownloadButton(m_holder, m_in.manager, bar);
    m_download->setFocusPolicy(stop);
    row->addWidget(m_download);

    m_title = new QLabel(bar);
    m_title->setObjectName(QStringLiteral("playerTitle"));
    m_title->setMinimumWidth(40);
    // Ignoring the text's own width lets a long title be cut off instead of widening the panel;
    // the stretch gives it the room that is left.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_title, 1);

    m_selectionText = new QLabel(bar);
    m_selectionText->setObjectName(QStringLiteral("selectionTimes"));
    m_selectionText->setStyleSheet(QStringLiteral("font-family: monospace; color: %1;")
                                       .arg(QColor(AppTheme::kPrimary).name()));
    m_selectionText->hide();
    row->addWidget(m_selectionText);

    m_times = new QLabel(bar);
    m_times->setObjectName(QStringLiteral("playerTimes"));
    m_times->setStyleSheet(QStringLiteral("font-family: monospace;"));
    row->addWidget(m_times);
    return bar;
}

void PlayerWidget::refreshButtons()
{
    // Asks for a waveform and not for the loaded phase, so a track without samples leaves all
    // three buttons disabled. After completion play is enabled and stop is not.
    const bool loaded = m_select != nullptr;
    const AudioPlayer::State state = playerState();
    const bool playing = state == AudioPlayer::State::playing;
    m_stop->setEnabled(loaded && (playing || state == AudioPlayer::State::paused));
    m_play->setEnabled(loaded && !playing);
    m_pause->setEnabled(loaded && playing);
}

void PlayerWidget::refreshTimes()
{
    std::optional<qint64> cutterDuration;
    if (AudioCutter *cutter = m_holder ? m_holder->cutter() : nullptr)
        cutterDuration = cutter->durationMs();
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
    // An unchanged position ends here, so other state changes don't scroll or repaint the
    // waveform.
    if (m_controller.positionTime() == position)
        return;
    m_controller.setPositionTime(position);
    followPlayhead();
    if (m_select)
        m_select->update();
    refreshTimes();
}

void PlayerWidget::followPlayhead()
{
    // Nothing to follow when the whole track fits the view, and the view must not be pulled away
    // while the user holds the scroll bar.
    if (!m_scroll || !m_select || m_scroll->maximum() <= 0 || m_scroll->isSliderDown())
        return;
    // All three values are in pixels of the zoomed waveform. With a width of 1000 and the view at
    // 0, a playhead at 950 is past the 900 mark, so the view moves to 850 and the playhead stands
    // 100 pixels from its left edge.
    const double x = m_controller.positionX().value_or(0);
    const double w = m_select->width();
    const double left = m_scroll->value();
    // Turned like a page: when the playhead nears the right edge (or is left of the view), the
    // view moves so it stands near the left edge again, and reading goes on.
    if (x < left || x > left + w * 0.9)
        m_scroll->setValue(int(x - w * 0.1));
}

QString PlayerWidget::selectionText(std::optional<Micros> start, std::optional<Micros> end)
{
    if (!start || !end || *end <= *start)
        return {};
    // The three times are rounded separately, so they may differ by a tenth: 1.04 s to 2.06 s
    // shows 1.0 and 2.1 with a length of 1.0.
    return l10n(L10n::selectionStart) + u' ' + tenthsClock(*start) + QStringLiteral("  ")
           + l10n(L10n::selectionEnd) + u' ' + tenthsClock(*end) + QStringLiteral("  ")
           + l10n(L10n::selectionLength) + u' ' + tenthsClock(*end - *start);
}

void PlayerWidget::refreshSelectionText()
{
    const QString text =
        m_interval->isSelect() ? selectionText(m_interval->startT(), m_interval->endT()) : QString();
    m_selectionText->setText(text);
    m_selectionText->setVisible(!text.isEmpty());
}

void PlayerWidget::seekBy(milliseconds delta)
{
    if (!m_holder || !m_select)
        return;
    m_holder->seekBy(delta);
}

void PlayerWidget::zoomStep(bool in)
{
    // The 120 stands for a direction only; wheelScale() ignores the size. At the end of the range
    // it answers nothing and the zoom stays.
    if (const auto next = wheelScale(m_controller.scale(), in ? 120 : -120))
        applyScale(*next);
}

// The result says whether the request was used up, not whether something was copied: without a
// waveform or selection it is false and the key can go on to others, while a cut that isn't ready
// yet or gives no item still answers true.
bool PlayerWidget::copySelection()
{
    if (!m_select || !m_interval->isSelect())
        return false;
    AudioCutter *cutter = m_holder ? m_holder->cutter() : nullptr;
    if (!cutter || !cutter->isCutReady()) {
        SnackBar::show(window(), l10n(L10n::preparingClip));
        return true;
    }
    const PlayerState &state = m_holder->state();
    std::optional<DragItem> item =
        selectionDragItem(cutter, *m_interval, state.track ? state.track->title : QString(),
                          state.track ? state.track->soundtrackId : 0, statisticsSender());
    if (!item)
        return true;
    // The same file a drag offers, under the same name.
    QMimeData *data = DragableWidget::mimeDataFor(*item);
    // Read before the clipboard takes ownership of the data; the name in the message comes from
    // this address, which may differ from the item's own path.
    const QList<QUrl> urls = data->urls();
    if (!urls.isEmpty()) {
        // File managers of the GNOME family paste a copied file from their own format only.
        data->setData(QStringLiteral("x-special/gnome-copied-files"),
                      QByteArrayLiteral("copy\n") + urls.first().toEncoded());
    }
    QGuiApplication::clipboard()->setMimeData(data);
    // A copied clip leaves the program as a dragged one does, and counts the same way.
    if (item->onSessionEnd)
        item->onSessionEnd();
    const QString path = urls.isEmpty() ? item->filePath : urls.first().toLocalFile();
    SnackBar::show(window(), l10n(L10n::clipCopied) + QFileInfo(path).fileName());
    Q_EMIT selectionCopied(path);
    return true;
}

// Returns true when the key was used, and false to let it travel on. Without a waveform it takes
// no key at all.
bool PlayerWidget::handlePageKey(QKeyEvent *event)
{
    if (!m_select)
        return false;
    if (event->matches(QKeySequence::Copy))
        return copySelection();
    // Keys of the number pad carry a modifier of their own, which would make the exact comparisons
    // below fail for its plus and minus.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool ctrl = mods == Qt::ControlModifier;
    const bool shift = mods == Qt::ShiftModifier;
    const bool none = mods == Qt::NoModifier;
    switch (event->key()) {
    case Qt::Key_Space:
        if (!none)
            return false;
        playPause();
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (!none && !shift)
            return false;
        // Shift selects the short step, and the arrow gives the sign.
        seekBy((event->key() == Qt::Key_Left ? -1 : 1) * (shift ? kShortSeekStep : kSeekStep));
        return true;
    case Qt::Key_I:
    case Qt::Key_O:
        if (!none)
            return false;
        m_select->markAt(event->key() == Qt::Key_I,
                         m_controller.positionTime().value_or(Micros(0)));
        return true;
    case Qt::Key_Escape:
        if (!none)
            return false;
        m_select->clearSelection();
        return true;
    // On many layouts plus is typed as Shift and the equals key, so both keys count, with or
    // without Shift. Ctrl turns the same keys from volume to zoom.
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        if (ctrl || mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
            zoomStep(true);
            return true;
        }
        if (!none && !shift)
            return false;
        // Goes through the slider, which keeps the value within 0 to 100 and passes it to the
        // label and the holder through its signal.
        m_volumeSlider->setValue(m_volumeSlider->value() + kVolumeKeyStep);
        return true;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        if (ctrl || mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
            zoomStep(false);
            return true;
        }
        if (!none && !shift)
            return false;
        m_volumeSlider->setValue(m_volumeSlider->value() - kVolumeKeyStep);
        return true;
    case Qt::Key_BracketLeft:
    case Qt::Key_BracketRight:
        if (!none)
            return false;
        // One key press equals one slider step: from 100 the left bracket gives 94, a rate of
        // 0.94. The slider stops at 50 and 200.
        m_speedSlider->setValue(m_speedSlider->value()
                                + (event->key() == Qt::Key_BracketLeft ? -kRateStep : kRateStep));
        return true;
    default:
        return false;
    }
}

void PlayerWidget::wheelEvent(QWheelEvent *event)
{
    // Ctrl and the wheel zoom anywhere on the panel; the waveform zooms by the wheel alone.
    const int delta = event->angleDelta().y();
    // Wheel turns over the waveform are consumed in eventFilter(), so this serves the rest of the
    // panel. Without Ctrl, a vertical turn or a waveform the event goes to the base class.
    if ((event->modifiers() & Qt::ControlModifier) && delta != 0 && m_select) {
        zoomStep(delta > 0);
        event->accept();
        return;
    }
    QWidget::wheelEvent(event);
}

void PlayerWidget::play()
{
    if (m_holder)
        m_holder->play();
}

void PlayerWidget::playPause()
{
    if (m_holder)
        m_holder->playPause();
}

void PlayerWidget::stopPlayback()
{
    if (m_holder)
        m_holder->stop();
    if (m_select)
        m_select->update();
    refreshTimes();
}

// Slider, keys, wheel and new content all set the zoom here. Controller and interval must get the
// same scale, or the selection would no longer lie over the sound it marks.
void PlayerWidget::applyScale(double scale)
{
    scale = std::clamp(scale, kMinScale, kMaxScale);
    m_controller.setScale(scale);
    m_interval->setScale(scale);
    m_scaleText->setText(oneDecimal(scale));
    // Rounded and not cut off, because 1.15 * 100 comes out just below 115 in floating point and
    // would otherwise turn into 114.
    const int sliderValue = int(std::lround(scale * 100));
    if (m_scaleSlider->value() != sliderValue) {
        // Without the blocker the slider's signal would call applyScale() again from inside
        // itself.
        const QSignalBlocker blocker(m_scaleSlider);
        m_scaleSlider->setValue(sliderValue);
    }
    // The scroll bar needs its new range first; a value set before that would be clamped to the
    // old one.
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
    // The scroll bar is created and deleted together with the waveform, so this one test covers
    // both.
    if (!m_select)
        return;
    const double w = m_select->width();
    m_controller.setWidth(w);
    m_interval->setWidth(w);
    // The pixels that don't fit the view: a width of 800 at scale 1.5 leaves 400 to scroll. At
    // scale 1 or below it is 0 and the bar hides.
    const int extra = std::max(0, int(std::ceil(w * m_controller.scale() - w)));
    m_scroll->setRange(0, extra);
    m_scroll->setPageStep(int(w));
    m_scroll->setVisible(extra > 0);
    // Set by hand, because the scroll bar signals only when its value changes, and a new range may
    // leave the value alone.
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
            // Wheel events over the waveform end here even when they turn nothing, such as
            // sideways scrolling. A resize goes on, so the waveform handles it as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PlayerWidget::keyPressEvent(QKeyEvent *event)
{
    if (handlePageKey(event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PlayerWidget::showEvent(QShowEvent *event)
{
    // Show events come again after a hide; the flag below lets the first focus and the automatic
    // start happen once.
    QWidget::showEvent(event);
    if (m_firstShown)
        return;
    m_firstShown = true;
    claimFocus();
    // A panel on its own plays its track once shown; the holder of the main page does that
    // for every track it sets up.
    if (!m_in.holder && m_select && (m_in.startAt || m_in.autoPlay)) {
        // Put off to the next turn of the event loop, so that showing is finished first. With the
        // panel as context, the call is dropped if the panel is destroyed before then.
        QTimer::singleShot(0, this, [this] {
            // A start at zero is the same as playing from the beginning, so only a later one needs
            // playFrom().
            if (m_in.startAt && m_in.startAt->count() > 0)
                m_holder->playFrom(*m_in.startAt);
            else
                m_holder->play();
        });
    }
}
