#include "feature/presentation/pages/stems_page.h"

#include "common/app_theme.h"
#include "common/navigation_service.h"
#include "core/error/exception.h"
#include "core/platform/app_settings.h"
#include "core/platform/async_task.h"
#include "core/platform/file_error_text.h"
#include "core/platform/guarded_http_client.h"
#include "core/platform/logger.h"
#include "core/services/account.h"
#include "core/services/audio_engine_provisioner.h"
#include "core/services/main_player.h"
#include "feature/presentation/bloc/manager/manager_cubit.h"
#include "feature/presentation/widgets/busy_ring.h"
#include "feature/presentation/widgets/shower_waveform/audio_player.h"
#include "feature/presentation/widgets/stems/stem_channel_card.h"
#include "feature/presentation/widgets/stems/stems_dialogs.h"
#include "feature/presentation/widgets/stems/stems_export.h"
#include "feature/presentation/widgets/stems/wav_peaks.h"
#include "l10n/app_localizations.h"
#include "main/my_app.h"

#include <QApplication>
#include <QAudioOutput>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

using std::chrono::milliseconds;

namespace {

// The main page's player and the stems never sound together.
void stopMainPlayer()
{
    if (auto *player = qobject_cast<AudioPlayer *>(MainPlayer::current()))
        player->stop();
}

// Waits, within a bound, until the player has opened its file, so that its length is known
// before the page shows the stems.
QCoro::Task<void> awaitMediaLoaded(QMediaPlayer *player)
{
    QPointer<QMediaPlayer> guard(player);
    const auto opening = [&] {
        const auto status = guard->mediaStatus();
        return status == QMediaPlayer::NoMedia || status == QMediaPlayer::LoadingMedia;
    };
    for (int i = 0; i < 50 && guard && opening(); ++i)
        co_await qCoro(guard.data(), &QMediaPlayer::mediaStatusChanged, std::chrono::milliseconds(200));
}

QString nowMs()
{
    return QString::number(QDateTime::currentMSecsSinceEpoch());
}

QString messageOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const EngineException &e) {
        return e.message();
    } catch (const StemsEngineException &e) {
        return e.message();
    } catch (const StemsExportError &e) {
        return e.message();
    } catch (const ServerException &e) {
        return e.message().value_or(e.toString());
    } catch (...) {
        return describeError(error);
    }
}

QToolButton *roundButton(const QString &text, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setFixedSize(36, 36);
    button->setStyleSheet(QStringLiteral("QToolButton { border-radius: 18px; background: %1; color: %2; font-size: 16px; }")
                              .arg(QColor(AppTheme::kOutline).name(), QColor(AppTheme::kOnSurface).name()));
    return button;
}

// A menu entry with a second, quieter line under its title: a plain menu entry shows one line
// only. The menu itself still picks and triggers it, by mouse and by keyboard.
QAction *addTwoLineAction(QMenu *menu, const QString &title, const QString &note)
{
    auto *action = new QWidgetAction(menu);
    action->setText(title);
    auto *entry = new QWidget(menu);
    entry->setObjectName(QStringLiteral("twoLineEntry"));
    entry->setAttribute(Qt::WA_Hover);
    entry->setAttribute(Qt::WA_StyledBackground);
    entry->setFocusPolicy(Qt::StrongFocus);
    entry->setStyleSheet(QStringLiteral("#twoLineEntry { background: transparent; border-radius: 6px; }"
                                        "#twoLineEntry:hover, #twoLineEntry:focus { background: %1; }")
                             .arg(QColor(AppTheme::kOutline).name()));
    auto *layout = new QVBoxLayout(entry);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(2);
    auto *top = new QLabel(title, entry);
    top->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(AppTheme::kOnSurface).name()));
    auto *bottom = new QLabel(note, entry);
    bottom->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(QColor(AppTheme::kOnSurfaceMuted).name()));
    for (QLabel *label : {top, bottom})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(top);
    layout->addWidget(bottom);
    action->setDefaultWidget(entry);
    menu->addAction(action);
    return action;
}

} // namespace

StemsPage::StemsPage(SoundEntity sound, QWidget *parent)
    : QWidget(parent)
    , m_sound(std::move(sound))
    , m_http(new GuardedHttpClient(nullptr, this))
    , m_views(new QStackedWidget(this))
{
    setObjectName(QStringLiteral("stemsPage"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(AppTheme::kPageBackground));
    setPalette(pal);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_views);

    // Loading and error view.
    auto *loading = new QWidget(m_views);
    auto *loadingLayout = new QVBoxLayout(loading);
    loadingLayout->setContentsMargins(24, 16, 24, 24);
    auto *top = new QHBoxLayout;
    auto *back = roundButton(QStringLiteral("←"), loading);
    back->setObjectName(QStringLiteral("back"));
    connect(back, &QToolButton::clicked, this, [] { NavigationService::instance().goBack(); });
    m_loadingTitle = new QLabel(m_sound.title, loading);
    m_loadingTitle->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(AppTheme::kOnSurface).name()));
    top->addWidget(back);
    top->addWidget(m_loadingTitle, 1);
    loadingLayout->addLayout(top);
    loadingLayout->addStretch(1);
    m_spinner = new BusyRing(40, 4, QColor::fromRgba(AppTheme::kPrimary), loading);
    m_errorIcon = new QLabel(loading);
    m_errorIcon->setPixmap(stemsIcon(StemsDialogShell::Icon::error, QColor::fromRgba(AppTheme::kError), 40));
    m_status = new QLabel(loading);
    m_status->setObjectName(QStringLiteral("stemsStatus"));
    m_errorDetail = new QLabel(loading);
    m_errorDetail->setObjectName(QStringLiteral("stemsError"));
    m_errorDetail->setWordWrap(true);
    m_errorDetail->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(QColor(AppTheme::kOnSurfaceMuted).name()));
    m_retry = new QPushButton(l10n(L10n::stemsRetry), loading);
    m_retry->setObjectName(QStringLiteral("retry"));
    connect(m_retry, &QPushButton::clicked, this, [this] { fireAndForget(startPipeline()); });
    for (QWidget *w : std::initializer_list<QWidget *>{m_spinner, m_errorIcon, m_status, m_errorDetail, m_retry})
        loadingLayout->addWidget(w, 0, Qt::AlignHCenter);
    m_status->setAlignment(Qt::AlignCenter);
    m_errorDetail->setAlignment(Qt::AlignCenter);
    m_errorDetail->setMaximumWidth(600);
    loadingLayout->addStretch(1);
    m_views->addWidget(loading);

    // Space belongs to the transport once the stems are there, so the focused control (a stem
    // switch, export, back, retry) is pressed with Enter.
    auto *space = new QShortcut(QKeySequence(Qt::Key_Space), this);
    space->setContext(Qt::WidgetWithChildrenShortcut);
    connect(space, &QShortcut::activated, this, [this] {
        if (m_stage == LoadStage::ready)
            togglePlay();
        else
            pressFocusedControl();
    });
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto *enter = new QShortcut(QKeySequence(key), this);
        enter->setContext(Qt::WidgetWithChildrenShortcut);
        connect(enter, &QShortcut::activated, this, &StemsPage::pressFocusedControl);
    }

    // The two never sound together.
    stopMainPlayer();

    refreshLoadingView();
    fireAndForget(startPipeline());
}

StemsPage::~StemsPage()
{
    disposePlayers();
    const auto source = std::move(m_source);
    const auto job = m_jobId;
    if (source && job) {
        fireAndForget([](std::shared_ptr<StemsEngineDataSource> s, QString id) -> QCoro::Task<void> {
            co_await s->drop(id);
            s->close();
        }(source, *job));
    } else if (source) {
        source->close();
    }
    m_http->close();
}

void StemsPage::pressFocusedControl()
{
    auto *button = qobject_cast<QAbstractButton *>(QApplication::focusWidget());
    if (!button || !isAncestorOf(button) || !button->isEnabled() || !button->isVisible())
        return;
    if (auto *tool = qobject_cast<QToolButton *>(button); tool && tool->menu())
        tool->showMenu();
    else
        button->click();
}

void StemsPage::setStage(LoadStage stage)
{
    m_stage = stage;
    if (stage == LoadStage::ready) {
        buildReadyView();
        m_views->setCurrentWidget(m_ready);
    } else {
        m_views->setCurrentIndex(0);
        refreshLoadingView();
    }
    focusCurrentControl();
    Q_EMIT stageChanged(stage);
}

void StemsPage::focusCurrentControl()
{
    // The keyboard goes to the control that matters now (the transport, the retry button): the
    // one that had it may be gone with the previous view. Another window keeps its focus.
    QWidget *focus = QApplication::focusWidget();
    if (!isVisible() || (focus && focus->window() != window()))
        return;
    if (m_stage == LoadStage::ready && m_play)
        m_play->setFocus(Qt::OtherFocusReason);
    else if (m_stage == LoadStage::error)
        m_retry->setFocus(Qt::OtherFocusReason);
}

void StemsPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    focusCurrentControl();
}

QString StemsPage::statusText() const
{
    switch (m_stage) {
    case LoadStage::startingEngine:
        return l10n(L10n::stemsStartingEngine);
    case LoadStage::downloading:
        return l10n(L10n::stemsDownloadingSource);
    case LoadStage::splitting:
        return m_engineStage.isEmpty()
                   ? l10n(L10n::stemsSplitting)
                   : m_engineStage;
    case LoadStage::fetchingStems:
        return l10n(L10n::stemsFetching);
    case LoadStage::ready:
        return {};
    case LoadStage::error:
        return l10n(L10n::stemsFailed);
    }
    return {};
}

void StemsPage::refreshLoadingView()
{
    const bool failed = m_stage == LoadStage::error;
    m_spinner->setVisible(!failed);
    m_errorIcon->setVisible(failed);
    m_status->setText(statusText());
    m_errorDetail->setVisible(failed);
    m_errorDetail->setText(m_errorText.value_or(QString()));
    m_retry->setVisible(failed);
}

void StemsPage::disposePlayers()
{
    for (QMediaPlayer *player : std::as_const(m_players)) {
        player->stop();
        player->deleteLater();
    }
    m_players.clear();
    m_playing = false;
}

QCoro::Task<void> StemsPage::startPipeline()
{
    QPointer<StemsPage> self(this);
    const int run = ++m_run;
    auto gone = [&] { return !self || self->m_run != run; };

    if (auto previous = std::exchange(m_source, nullptr)) {
        const auto job = std::exchange(m_jobId, std::nullopt);
        if (job)
            co_await previous->drop(*job);
        previous->close();
    }
    if (gone())
        co_return;
    disposePlayers();
    m_stems.clear();
    m_normaliser.reset();
    m_selection.reset();
    m_errorText.reset();
    m_engineStage.clear();
    m_position = m_duration = milliseconds(0);
    setStage(LoadStage::startingEngine);

    if (!m_sound.library.stemsAllowed) {
        m_errorText = l10n(L10n::stemsNoConsentBefore) + m_sound.library.title + l10n(L10n::stemsNoConsentAfter);
        setStage(LoadStage::error);
        co_return;
    }

    std::exception_ptr failure;
    try {
        RunningEngine *engine = co_await AudioEngineProvisioner::instance().start();
        auto source = std::make_shared<StemsEngineDataSource>(engine->baseUrl(), engine->token());
        if (gone()) {
            source->close();
            co_return;
        }
        m_source = source;

        setStage(LoadStage::downloading);
        const QString sourcePath = co_await downloadSourceTrack();
        if (gone())
            co_return;

        setStage(LoadStage::splitting);
        m_jobId = co_await source->startSplit(sourcePath);
        if (gone())
            co_return;
        for (;;) {
            co_await QCoro::sleepFor(std::chrono::seconds(1));
            if (gone())
                co_return;
            const StemsJobStatus status = co_await source->status(*m_jobId);
            if (gone())
                co_return;
            if (status.status == QLatin1String("error"))
                throw StemsEngineException(status.error.value_or(StemsEngineDataSource::errorFrom({})));
            m_engineStage = status.stage;
            refreshLoadingView();
            if (status.status == QLatin1String("done"))
                break;
        }

        setStage(LoadStage::fetchingStems);
        const auto addresses = co_await source->stems(*m_jobId);
        if (gone())
            co_return;
        QList<StemEntity> stems;
        QList<QMediaPlayer *> players;
        for (size_t d = 0; d < stemDefinitions().size(); ++d) {
            const StemDefinition definition = stemDefinitions()[d];
            QUrl address;
            for (const auto &entry : addresses) {
                if (entry.first == definition.name())
                    address = entry.second;
            }
            if (address.isEmpty())
                continue;
            const QByteArray bytes = co_await source->download(address);
            if (gone()) {
                qDeleteAll(players);
                co_return;
            }
            const QString path = QDir::temp().filePath(QStringLiteral("korvalune_stem_") + definition.name() + u'_' + nowMs() + QStringLiteral(".wav"));
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                throw StemsExportError(fileErrorText(file));
            file.close();
            auto *player = new QMediaPlayer; // adopted by the page once everything is fetched
            auto *output = new QAudioOutput(player);
            player->setAudioOutput(output);
            player->setSource(QUrl::fromLocalFile(path));
            players.append(player);
            co_await awaitMediaLoaded(player);
            if (gone()) {
                qDeleteAll(players);
                co_return;
            }
            stems.append(StemEntity{definition, extractPeaks(bytes), true, path});
        }
        co_await source->drop(*m_jobId);
        if (gone()) {
            qDeleteAll(players);
            co_return;
        }
        m_jobId.reset();

        if (!players.isEmpty()) {
            QMediaPlayer *first = players.first();
            connect(first, &QMediaPlayer::positionChanged, this, [this](qint64 ms) {
                m_position = milliseconds(ms);
                refreshReadyView();
            });
            connect(first, &QMediaPlayer::durationChanged, this, [this](qint64 ms) {
                m_duration = milliseconds(ms);
                refreshReadyView();
            });
            connect(first, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
                if (status == QMediaPlayer::EndOfMedia) {
                    m_playing = false;
                    refreshReadyView();
                }
            });
            // The length may have arrived while the other stems were still being fetched.
            m_position = milliseconds(first->position());
            m_duration = milliseconds(first->duration());
        }
        for (QMediaPlayer *player : std::as_const(players))
            player->setParent(this);
        m_stems = stems;
        m_players = players;
        setStage(LoadStage::ready);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (gone())
        co_return;
    const QString message = messageOf(failure);
    logger().log(QStringLiteral("Stems pipeline failed: ") + message);
    m_stems.clear();
    m_errorText = message;
    setStage(LoadStage::error);
}

QCoro::Task<QString> StemsPage::downloadSourceTrack()
{
    // Nothing of the page is touched after the wait: it may be gone by then.
    const int soundtrackId = m_sound.track.id;
    QString ext = m_sound.track.ext.isEmpty() ? QStringLiteral(".wav") : m_sound.track.ext;
    HttpHeaders headers;
    headers.append({QByteArrayLiteral("Cookie"), Account::instance().session().toUtf8()});
    const HttpReply reply = co_await m_http->get(
        AppSettings::apiUrl(QStringLiteral("v1/soundtrack/%1/load").arg(soundtrackId)), headers);
    if (reply.status != 200)
        throw StemsEngineException(l10n(L10n::stemsSourceFailed) + QString::number(reply.status) + u')');
    if (!ext.startsWith(u'.'))
        ext.prepend(u'.');
    const QString path = QDir::temp().filePath(QStringLiteral("korvalune_stems_source_%1_").arg(soundtrackId) + nowMs() + sanitizeFileName(ext));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(reply.body) != reply.body.size())
        throw StemsExportError(fileErrorText(file));
    co_return path;
}

void StemsPage::buildReadyView()
{
    if (m_ready) {
        m_views->removeWidget(m_ready);
        m_ready->deleteLater();
    }
    m_cards.clear();
    m_ready = new QWidget(m_views);
    m_ready->setObjectName(QStringLiteral("stemsReady"));
    auto *layout = new QVBoxLayout(m_ready);
    layout->setContentsMargins(24, 16, 24, 16);
    layout->setSpacing(12);

    auto *header = new QHBoxLayout;
    auto *back = roundButton(QStringLiteral("←"), m_ready);
    back->setObjectName(QStringLiteral("back"));
    connect(back, &QToolButton::clicked, this, [] { NavigationService::instance().goBack(); });
    auto *titles = new QVBoxLayout;
    m_counter = new QLabel(m_ready);
    m_counter->setObjectName(QStringLiteral("stemsCounter"));
    m_counter->setStyleSheet(QStringLiteral("color: %1; font-size: 11px; letter-spacing: 1px;").arg(QColor(AppTheme::kOnSurfaceMuted).name()));
    auto *title = new QLabel(m_sound.title, m_ready);
    title->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(AppTheme::kOnSurface).name()));
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    font.setBold(true);
    title->setFont(font);
    titles->addWidget(m_counter);
    titles->addWidget(title);
    m_export = new QToolButton(m_ready);
    m_export->setObjectName(QStringLiteral("export"));
    m_export->setText(l10n(L10n::stemsExport) + QStringLiteral("  ▾"));
    m_export->setPopupMode(QToolButton::InstantPopup);
    m_export->setStyleSheet(QStringLiteral("QToolButton { background: %1; color: %2; border-radius: 8px; padding: 6px 14px; }"
                                           "QToolButton:disabled { background: %3; color: %4; }"
                                           "QToolButton::menu-indicator { image: none; }")
                                .arg(QColor::fromRgba(AppTheme::kPrimary).name(), QColor(AppTheme::kOnPrimary).name(),
                                     QColor(AppTheme::kOutline).name(), QColor(AppTheme::kOnSurfaceMuted).name()));
    auto *menu = new QMenu(m_export);
    QAction *mix = addTwoLineAction(menu, l10n(L10n::stemsExportMix), l10n(L10n::stemsExportMixNote));
    mix->setObjectName(QStringLiteral("exportMix"));
    QAction *zip = addTwoLineAction(menu, l10n(L10n::stemsExportZip), l10n(L10n::stemsExportZipNote));
    zip->setObjectName(QStringLiteral("exportZip"));
    connect(mix, &QAction::triggered, this, [this] { fireAndForget(exportStems(ExportMode::mix)); });
    connect(zip, &QAction::triggered, this, [this] { fireAndForget(exportStems(ExportMode::zip)); });
    m_export->setMenu(menu);
    header->addWidget(back);
    header->addLayout(titles, 1);
    header->addWidget(m_export);
    layout->addLayout(header);

    for (int i = 0; i < m_stems.size(); ++i) {
        auto *card = new StemChannelCard(m_stems[i], m_ready);
        m_cards.append(card);
        layout->addWidget(card, 1);
        connect(card->toggle(), &StemToggle::clicked, this, [this, i] { toggleStem(i); });
        connect(card->waveform(), &StemWaveformView::pressed, this, [this](double f) {
            setSelection(std::nullopt);
            seek(f);
        });
        connect(card->waveform(), &StemWaveformView::selectionDragged, this,
                [this](const StemSelection &s) { setSelection(s); });
        card->label()->setProvider([this, i]() -> QCoro::Task<std::optional<StemLabel::DragItem>> {
            QPointer<StemsPage> self(this);
            const StemEntity stem = m_stems.value(i);
            const auto selection = m_selection;
            const auto duration = m_duration;
            QString file = stem.path;
            if (selection) {
                try {
                    file = co_await sliceStem(stem, *selection);
                    if (!self)
                        co_return std::nullopt;
                } catch (const StemsExportError &e) {
                    if (self)
                        showStemsSnack(self, l10n(L10n::stemsSliceFailed) + e.message(), 4000);
                    co_return std::nullopt;
                }
            }
            co_return StemLabel::DragItem{file, stemFileName(self->m_sound.title, stem.definition.label, stemSelectionSuffix(selection, duration)),
                                          QByteArray("stem-") + stem.definition.key};
        });
    }

    auto *hintRow = new QHBoxLayout;
    m_hint = new QLabel(m_ready);
    m_hint->setObjectName(QStringLiteral("dragHint"));
    m_hint->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(AppTheme::kOnSurfaceMuted).name()));
    m_clearSelection = new QPushButton(l10n(L10n::stemsClearSelection), m_ready);
    m_clearSelection->setObjectName(QStringLiteral("clearSelection"));
    m_clearSelection->setFlat(true);
    connect(m_clearSelection, &QPushButton::clicked, this, [this] { setSelection(std::nullopt); });
    hintRow->addWidget(m_hint, 1);
    hintRow->addWidget(m_clearSelection);
    layout->addLayout(hintRow);

    auto *transport = new QHBoxLayout;
    m_play = roundButton(QStringLiteral("▶"), m_ready);
    m_play->setObjectName(QStringLiteral("play"));
    connect(m_play, &QToolButton::clicked, this, &StemsPage::togglePlay);
    m_positionText = new QLabel(m_ready);
    m_durationText = new QLabel(m_ready);
    m_durationText->setObjectName(QStringLiteral("stemsDuration"));
    m_positionText->setObjectName(QStringLiteral("stemsPosition"));
    m_mix = new StemWaveformView(m_ready);
    m_mix->setObjectName(QStringLiteral("mixWaveform"));
    m_mix->setFixedHeight(64);
    m_mix->setSelectable(false);
    connect(m_mix, &StemWaveformView::pressed, this, &StemsPage::seek);
    connect(m_mix, &StemWaveformView::seekRequested, this, &StemsPage::seek);
    transport->addWidget(m_play);
    transport->addWidget(m_positionText);
    transport->addWidget(m_mix, 1);
    transport->addWidget(m_durationText);
    layout->addLayout(transport);
    m_views->addWidget(m_ready);
    refreshReadyView();
}

void StemsPage::refreshReadyView()
{
    if (!m_ready || m_stage != LoadStage::ready)
        return;
    int enabled = 0;
    for (const StemEntity &s : std::as_const(m_stems))
        enabled += s.enabled ? 1 : 0;
    m_counter->setText(l10n(L10n::stemsCounterPrefix) + QString::number(enabled) + l10n(L10n::stemsCounterOf) +
                       QString::number(m_stems.size()) + l10n(L10n::stemsCounterSuffix));
    m_export->setEnabled(enabled > 0 && !m_exporting);
    const double progress = playbackProgress(m_position.count(), m_duration.count());
    for (int i = 0; i < m_cards.size(); ++i)
        m_cards[i]->update(m_stems[i], progress, m_selection);
    if (m_selection) {
        m_hint->setText(l10n(L10n::stemsHintSelected) +
                        QStringLiteral("  ") + stemTimeText(milliseconds(qRound64(m_duration.count() * m_selection->start))) +
                        QStringLiteral(" – ") + stemTimeText(milliseconds(qRound64(m_duration.count() * m_selection->end))));
    } else {
        m_hint->setText(l10n(L10n::stemsHint));
    }
    m_clearSelection->setVisible(m_selection.has_value());
    m_play->setText(m_playing ? QStringLiteral("❚❚") : QStringLiteral("▶"));
    m_positionText->setText(stemTimeText(m_position));
    m_durationText->setText(stemTimeText(m_duration));
    if (!m_normaliser)
        m_normaliser = stemMixNormaliser(m_stems);
    StemWaveformStyle mix = m_mix->waveformStyle();
    const QList<double> bars = stemMixAmplitudes(m_stems, *m_normaliser);
    if (bars != mix.peaks)
        mix.peaks = bars;
    mix.colour = QColor::fromRgba(AppTheme::kPrimary);
    QColor dim(AppTheme::kOnSurfaceMuted);
    dim.setAlphaF(0.45f);
    mix.dimColour = dim;
    mix.progress = progress;
    mix.active = true;
    mix.selection = m_selection;
    mix.gap = 3;
    m_mix->setStyle(mix);
}

void StemsPage::togglePlay()
{
    if (m_players.isEmpty())
        return;
    if (m_playing) {
        for (QMediaPlayer *p : std::as_const(m_players))
            p->pause();
    } else {
        stopMainPlayer();
        for (QMediaPlayer *p : std::as_const(m_players))
            p->play();
    }
    m_playing = !m_playing;
    refreshReadyView();
}

void StemsPage::toggleStem(int index)
{
    if (index < 0 || index >= m_stems.size())
        return;
    m_stems[index] = m_stems[index].copyWith(!m_stems[index].enabled);
    if (index < m_players.size() && m_players[index]->audioOutput())
        m_players[index]->audioOutput()->setVolume(m_stems[index].enabled ? 1.0f : 0.0f);
    refreshReadyView();
}

void StemsPage::seek(double fraction)
{
    if (m_duration.count() == 0)
        return;
    const qint64 target = qRound64(m_duration.count() * std::clamp(fraction, 0.0, 1.0));
    for (QMediaPlayer *p : std::as_const(m_players))
        p->setPosition(target);
    m_position = milliseconds(target);
    refreshReadyView();
}

void StemsPage::setSelection(std::optional<StemSelection> selection)
{
    m_selection = selection;
    refreshReadyView();
}

QCoro::Task<QString> StemsPage::sliceStem(StemEntity stem, StemSelection selection)
{
    const QString output = QDir::temp().filePath(QStringLiteral("korvalune_cut_") + stem.definition.name() + u'_' + nowMs() + QStringLiteral(".wav"));
    co_await runStemsFfmpeg(stemSliceArguments(stem.path, output, selection, m_duration));
    co_return output;
}

QString StemsPage::saveFolder() const
{
    // Where the user keeps downloads (chosen on the profile page), else the system's folder
    // for them, else home: never the program's working folder.
    if (MyApp *root = MyApp::of(this); root && root->isRegistered<ManagerCubit>()) {
        const auto chosen = root->provided<ManagerCubit>()->state().downloadDirectory;
        if (chosen && QFileInfo(*chosen).isDir())
            return *chosen;
    }
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return QFileInfo(downloads).isDir() ? downloads : QDir::homePath();
}

QCoro::Task<std::optional<QString>> StemsPage::askSavePath(QString suggestedName)
{
    auto *dialog = new QFileDialog(this);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDirectory(saveFolder());
    dialog->selectFile(suggestedName);
    co_return co_await chooseWithFileDialog(dialog);
}

QCoro::Task<void> StemsPage::exportStems(ExportMode mode)
{
    QPointer<StemsPage> self(this);
    QList<StemEntity> chosen;
    QStringList labels;
    for (const StemEntity &s : std::as_const(m_stems)) {
        if (s.enabled) {
            chosen.append(s);
            labels.append(s.definition.label);
        }
    }
    if (chosen.isEmpty() || m_exporting)
        co_return;
    m_exporting = true;
    refreshReadyView();
    const auto selection = m_selection;
    const auto duration = m_duration;
    const QString suffix = stemSelectionSuffix(selection, duration);
    try {
        if (mode == ExportMode::mix) {
            const QString output = QDir::temp().filePath(QStringLiteral("korvalune_stems_mix_") + nowMs() + QStringLiteral(".wav"));
            QStringList inputs;
            for (const StemEntity &s : chosen)
                inputs.append(s.path);
            co_await runStemsFfmpeg(stemMixArguments(inputs, output, selection, duration));
            if (!self)
                co_return;
            const auto target = co_await askSavePath(stemBundleName(m_sound.title, labels, suffix, QStringLiteral(".wav")));
            if (target) {
                QFile::remove(*target);
                QFile mixed(output);
                if (!mixed.copy(*target))
                    throw StemsExportError(fileErrorText(mixed));
            }
        } else {
            QList<ZipEntry> entries;
            for (const StemEntity &s : chosen) {
                QString file = s.path;
                if (selection)
                    file = co_await sliceStem(s, *selection);
                if (!self)
                    co_return;
                QFile in(file);
                if (!in.open(QIODevice::ReadOnly))
                    throw StemsExportError(fileErrorText(in));
                entries.append({stemFileName(m_sound.title, s.definition.label, suffix), in.readAll()});
            }
            const QByteArray archive = buildStemsZip(entries);
            if (!self)
                co_return;
            const auto target = co_await askSavePath(stemBundleName(m_sound.title, labels, suffix, QStringLiteral(".zip")));
            if (target) {
                QFile out(*target);
                if (!out.open(QIODevice::WriteOnly) || out.write(archive) != archive.size())
                    throw StemsExportError(fileErrorText(out));
            }
        }
    } catch (const StemsExportError &e) {
        if (self)
            showStemsSnack(self, l10n(L10n::stemsExportFailed) + e.message(), 4000);
    }
    if (!self)
        co_return;
    m_exporting = false;
    refreshReadyView();
}
