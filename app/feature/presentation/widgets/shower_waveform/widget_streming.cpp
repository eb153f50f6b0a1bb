/*
 * Joins the player holder to the panel that shows it. The constructor makes the holder first,
 * relays its source signal, then hands the holder, the player and the manager to the panel, which
 * fills the whole widget. The remaining methods pass straight through to the holder, so this class
 * keeps no playback state of its own.
 */
#include "feature/presentation/widgets/shower_waveform/widget_streming.h"

#include "feature/presentation/bloc/manager/manager_cubit.h"
#include "feature/presentation/bloc/player/player_cubit.h"
#include "feature/presentation/widgets/shower_waveform/player_widget.h"

#include <QVBoxLayout>

StreamingAudio::StreamingAudio(AudioPlayer *player, SoundtrackBloc *soundtrack,
                               ManagerCubit *manager, QWidget *parent)
    : QWidget(parent)
    , m_holder(new PlayerCubit(player, soundtrack, manager, this))
{
    setObjectName(QStringLiteral("StreamingAudio"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Connected before the panel is built, so a source set while the panel is being constructed is
    // relayed too.
    connect(m_holder, &PlayerCubit::sourceSet, this, &StreamingAudio::sourceSet);
    PlayerWidget::Inputs inputs;
    inputs.holder = m_holder;
    inputs.player = player;
    inputs.manager = manager;
    // Read once, here; without a manager auto-play is off.
    inputs.autoPlay = manager ? manager->state().autoPlay : false;
    m_panel = new PlayerWidget(std::move(inputs), this);
    layout->addWidget(m_panel);
}

StreamingAudio::~StreamingAudio()
{
    // The panel goes first: it stops the player, and nothing it shows outlives the holder.
    delete m_panel;
    m_panel = nullptr;
}

AudioCutter *StreamingAudio::cutter() const
{
    return m_holder->cutter();
}

EditCopyDownload *StreamingAudio::download() const
{
    return m_holder->download();
}

std::optional<int> StreamingAudio::lastSetupId() const
{
    return m_holder->lastSetupId();
}

void StreamingAudio::retryTrack()
{
    m_holder->retry();
}
