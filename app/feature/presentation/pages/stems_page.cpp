/*
 * Shows one sound being split into stems: first a status view with spinner, error and retry, then
 * a mixer with a card per stem, a mixed waveform, a transport and export. The cubit holds the
 * state; the widgets send user input to it directly or through page methods. Its stageChanged
 * signal swaps the two views, and stateChanged refills the current one from the cubit's state. The
 * mixer is built anew on each arrival at the ready stage, so its widget pointers are valid only
 * from then on. Export renders through the cubit, asks for a path and copies the result there.
 */
#include "feature/presentation/pages/stems_page.h"

#include "common/app_theme.h"
#include "common/navigation_service.h"
#include "core/error/file_write_error.h"
#include "core/platform/async_task.h"
#include "core/platform/atomic_file_writer.h"
#include "core/platform/file_error_text.h"
#include "core/platform/file_names.h"
#include "feature/data/stems/stems_export.h"
#include "feature/presentation/bloc/manager/manager_cubit.h"
#include "feature/presentation/widgets/busy_ring.h"
#include "feature/presentation/widgets/stems/stem_channel_card.h"
#include "feature/presentation/widgets/stems/stems_dialogs.h"
#include "l10n/app_localizations.h"
#include "main/my_app.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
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

// The corner radius is half the fixed side (18 of 36), which makes the button a circle; changing
// one means changing the other.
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
    // The action belongs to the menu and takes over the entry set as its default widget, so
    // nothing here needs deleting by hand.
    auto *action = new QWidgetAction(menu);
    action->setText(title);
    auto *entry = new QWidget(menu);
    entry->setObjectName(QStringLiteral("twoLineEntry"));
    // Hover tracking makes the entry repaint as the pointer enters and leaves, which the :hover
    // rule in its style sheet depends on.
    entry->setAttribute(Qt::WA_Hover);
    entry->setAttribute(Qt::WA_StyledBackground);
    entry->setFocusPolicy(Qt::StrongFocus);
    // The rules select by object name so that the background and the radius stay on the entry and
    // do not spread to the two labels inside it.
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
    // The labels let mouse events through, so a click on the text counts as a click on the entry
    // around them.
    for (QLabel *label : {top, bottom})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(top);
    layout->addWidget(bottom);
    action->setDefaultWidget(entry);
    menu->addAction(action);
    return action;
}

// Copies `from` over `to` only once the copy is whole: the user's file stays as it was until then.
void copyWhole(const QString &from, const QString &to)
{
    try {
        AtomicFileWriter::copy(from, to, AtomicFileWriter::Naming::replace);
    } catch (const FileWriteError &e) {
        // The write error becomes a StemsError that carries the same reason, because exportStems
        // catches only that type; left as it was, it would get past that handler and the user
        // would see no message.
        throw StemsError(StemsError::Kind::fileFailed, e.reason());
    }
}

} // namespace

// Builds the loading view, wires the cubit and starts the work at once. The ready view does not
// exist until showStage builds it, so code that can run earlier has to check m_ready or m_play.
StemsPage::StemsPage(SoundEntity sound, QWidget *parent)
    : QWidget(parent)
    , m_sound(sound)
    , m_cubit(new StemsCubit(std::move(sound), this))
    , m_views(new QStackedWidget(this))
{
    setObjectName(QStringLiteral("stemsPage"));
    // A plain child widget does not paint its palette's window colour by itself; without this the
    // page colour set below would not show.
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
    // This stretch and the equal one after the widgets keep the column centred vertically,
    // whichever of them are hidden.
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
    // Retry uses the same entry point as the constructor, so a failed run goes through the same
    // stages and signals again.
    connect(m_retry, &QPushButton::clicked, m_cubit, &StemsCubit::start);
    // The list type is spelled out because the elements are pointers to different widget classes,
    // from which no common type would be deduced.
    for (QWidget *w : std::initializer_list<QWidget *>{m_spinner, m_errorIcon, m_status, m_errorDetail, m_retry})
        loadingLayout->addWidget(w, 0, Qt::AlignHCenter);
    m_status->setAlignment(Qt::AlignCenter);
    m_errorDetail->setAlignment(Qt::AlignCenter);
    // Together with word wrap, the limit breaks a long error text into lines of at most 600 pixels
    // instead of letting it widen the page.
    m_errorDetail->setMaximumWidth(600);
    loadingLayout->addStretch(1);
    m_views->addWidget(loading);

    // Space belongs to the transport once the stems are there, so the focused control (a stem
    // switch, export, back, retry) is pressed with Enter.
    auto *space = new QShortcut(QKeySequence(Qt::Key_Space), this);
    // The shortcut works while the focus is on the page or on one of its children, so Space typed
    // in another window, such as a dialog, is left alone.
    space->setContext(Qt::WidgetWithChildrenShortcut);
    // The shortcut takes Space before the focused button sees it. Outside the ready stage the
    // press is therefore handed on by hand, or Space on the retry button would do nothing.
    connect(space, &QShortcut::activated, this, [this] {
        if (stage() == LoadStage::ready)
            togglePlay();
        else
            pressFocusedControl();
    });
    // Qt reports the main Return key and the keypad's Enter as different keys, so each needs its
    // own shortcut.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto *enter = new QShortcut(QKeySequence(key), this);
        enter->setContext(Qt::WidgetWithChildrenShortcut);
        connect(enter, &QShortcut::activated, this, &StemsPage::pressFocusedControl);
    }

    // Both signals are connected before start() is called below, so a change reported during that
    // call already reaches the page.
    connect(m_cubit, &StemsCubit::stageChanged, this, &StemsPage::showStage);
    connect(m_cubit, &StemsCubit::stateChanged, this, [this] {
        if (stage() == LoadStage::ready)
            refreshReadyView();
        else
            refreshLoadingView();
    });
    // Fills the loading view from the cubit's initial state, so that the error widgets are already
    // hidden if no signal has come yet.
    refreshLoadingView();
    m_cubit->start();
}

StemsPage::~StemsPage() = default;

// Stands in for the key handling of the focused button, since the page's shortcuts take the keys
// first. It does nothing when the focus is on something other than a button, outside this page, or
// on a disabled or hidden control.
void StemsPage::pressFocusedControl()
{
    auto *button = qobject_cast<QAbstractButton *>(QApplication::focusWidget());
    if (!button || !isAncestorOf(button) || !button->isEnabled() || !button->isVisible())
        return;
    // A click() on the export button would only emit clicked, which nothing here listens to; its
    // menu has to be opened explicitly.
    if (auto *tool = qobject_cast<QToolButton *>(button); tool && tool->menu())
        tool->showMenu();
    else
        button->click();
}

// Runs on each stage change. The view is switched before the focus moves, because the play button
// that takes the focus is created by buildReadyView, and stageChanged goes out last so that
// listeners find the page already up to date.
void StemsPage::showStage(LoadStage stage)
{
    if (stage == LoadStage::ready) {
        buildReadyView();
        m_views->setCurrentWidget(m_ready);
    } else {
        // Index 0 is the loading view: the constructor adds it first, and buildReadyView removes
        // only the ready view, so the index holds.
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
    // With no focused widget at all the method goes on. It stops if the page is hidden or if, say,
    // an open save dialog holds the focus. The stages between start and ready move nothing.
    if (!isVisible() || (focus && focus->window() != window()))
        return;
    if (stage() == LoadStage::ready && m_play)
        m_play->setFocus(Qt::OtherFocusReason);
    else if (stage() == LoadStage::error)
        m_retry->setFocus(Qt::OtherFocusReason);
}

void StemsPage::showEvent(QShowEvent *event)
{
    // A stage may be reached while the page is hidden, and focusCurrentControl then returns early;
    // showing the page makes up for it.
    QWidget::showEvent(event);
    focusCurrentControl();
}

QString StemsPage::statusText() const
{
    switch (stage()) {
    case LoadStage::startingEngine:
        return l10n(L10n::stemsStartingEngine);
    case LoadStage::downloading:
        return l10n(L10n::stemsDownloadingSource);
    case LoadStage::splitting:
        // The engine's own description of its current step wins when there is one; the general
        // splitting text is used while it is empty.
        return m_cubit->state().engineStage.isEmpty() ? l10n(L10n::stemsSplitting) : m_cubit->state().engineStage;
    case LoadStage::fetchingStems:
        return l10n(L10n::stemsFetching);
    case LoadStage::ready:
        return {};
    case LoadStage::error:
        return l10n(L10n::stemsFailed);
    }
    // Reached only by a value that none of the cases names; it keeps every path returning a
    // string.
    return {};
}

// Serves both waiting and failure: the spinner and the error widgets are shown in turn, so exactly
// one group is visible. An absent error text clears the detail label, so the message of an earlier
// failure does not linger after a retry.
void StemsPage::refreshLoadingView()
{
    const bool failed = stage() == LoadStage::error;
    m_spinner->setVisible(!failed);
    m_errorIcon->setVisible(failed);
    m_status->setText(statusText());
    m_errorDetail->setVisible(failed);
    m_errorDetail->setText(m_cubit->state().errorText.value_or(QString()));
    m_retry->setVisible(failed);
}

void StemsPage::buildReadyView()
{
    if (m_ready) {
        m_views->removeWidget(m_ready);
        // deleteLater keeps the old view alive until control is back in the event loop, so a
        // signal still being delivered from one of its children does not return into a destroyed
        // object.
        m_ready->deleteLater();
    }
    // The cards are children of the old view and die with it, so the pointers are dropped now. The
    // normaliser goes too, since it was computed from the previous stems.
    m_cards.clear();
    m_normaliser.reset();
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
    // The title is sized relative to the inherited font: 10 points become 13.
    font.setPointSizeF(font.pointSizeF() * 1.3);
    font.setBold(true);
    title->setFont(font);
    titles->addWidget(m_counter);
    titles->addWidget(title);
    m_export = new QToolButton(m_ready);
    m_export->setObjectName(QStringLiteral("export"));
    m_export->setText(l10n(L10n::stemsExport) + QStringLiteral("  ▾"));
    // With instant popup a mouse press opens the menu directly; the button has no action of its
    // own.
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
    // A signal handler cannot await, so the export runs detached; exportStems handles its own
    // StemsError and checks that the page still exists.
    connect(mix, &QAction::triggered, this, [this] { fireAndForget(exportStems(ExportMode::mix)); });
    connect(zip, &QAction::triggered, this, [this] { fireAndForget(exportStems(ExportMode::zip)); });
    m_export->setMenu(menu);
    header->addWidget(back);
    header->addLayout(titles, 1);
    header->addWidget(m_export);
    layout->addLayout(header);

    const QList<StemEntity> &stems = m_cubit->state().stems;
    // The index ties a card to its stem: the lambdas below capture it and pass it to the cubit,
    // and refreshReadyView pairs cards and stems by it. Cards must therefore be appended in the
    // order of the state's list.
    for (int i = 0; i < stems.size(); ++i) {
        auto *card = new StemChannelCard(stems[i], m_ready);
        m_cards.append(card);
        layout->addWidget(card, 1);
        connect(card->toggle(), &StemToggle::clicked, this, [this, i] { toggleStem(i); });
        connect(card, &StemChannelCard::soloToggled, this, [this, i](bool solo) { m_cubit->setStemSolo(i, solo); });
        connect(card, &StemChannelCard::gainChanged, this, [this, i](double gain) { m_cubit->setStemGain(i, gain); });
        // Pressing a stem's waveform drops the selection before seeking, while a press on the
        // mixed waveform further down only seeks.
        connect(card->waveform(), &StemWaveformView::pressed, this, [this](double f) {
            setSelection(std::nullopt);
            seek(f);
        });
        connect(card->waveform(), &StemWaveformView::selectionDragged, this,
                [this](const StemSelection &s) { setSelection(s); });
        // Called by the label to get the file for a drag. The name and the tag are taken before
        // the wait, since afterwards the page may be gone and only the coroutine's own locals and
        // `self` may be used. A failed slice shows a message and gives no item, so there is
        // nothing to drag.
        card->label()->setProvider([this, i]() -> QCoro::Task<std::optional<StemLabel::DragItem>> {
            QPointer<StemsPage> self(this);
            const QString name = m_cubit->dragFileName(i);
            const QByteArray localData = QByteArray("stem-") + m_cubit->state().stems.value(i).definition.key;
            QString file;
            try {
                file = co_await m_cubit->dragFile(i);
            } catch (const StemsError &e) {
                if (self)
                    showStemsSnack(self, l10n(L10n::stemsSliceFailed) + e.message(), 4000);
                co_return std::nullopt;
            }
            if (!self)
                co_return std::nullopt;
            co_return StemLabel::DragItem{file, name, localData};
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
    // The mixed waveform offers no selection of its own: both of its connected signals lead to
    // seek, and it merely displays the selection made on the cards.
    m_mix->setSelectable(false);
    connect(m_mix, &StemWaveformView::pressed, this, &StemsPage::seek);
    connect(m_mix, &StemWaveformView::seekRequested, this, &StemsPage::seek);
    transport->addWidget(m_play);
    transport->addWidget(m_positionText);
    transport->addWidget(m_mix, 1);
    transport->addWidget(m_durationText);
    layout->addLayout(transport);
    m_views->addWidget(m_ready);
    // Has to come last: refreshReadyView checks only m_ready and then uses the counter, hint,
    // transport and mix widgets without testing them.
    refreshReadyView();
}

void StemsPage::refreshReadyView()
{
    // A state change can arrive when the stage is ready but showStage has not built the view yet;
    // buildReadyView does the refresh itself once it has.
    if (!m_ready || stage() != LoadStage::ready)
        return;
    const StemsState &state = m_cubit->state();
    // Counts the stems' switches alone, not solo: with four stems switched on and one of them
    // soloed, the counter still says 4 of 4.
    int enabled = 0;
    for (const StemEntity &s : state.stems)
        enabled += s.enabled ? 1 : 0;
    // Copies of the stems whose `enabled` says whether the stem is really heard, with solo taken
    // into account. The list is as long as the state's, so both can share an index.
    QList<StemEntity> audible;
    for (int i = 0; i < state.stems.size(); ++i)
        audible.append(state.stems[i].copyWith(stemAudible(state, i)));
    m_counter->setText(l10n(L10n::stemsCounterPrefix) + QString::number(enabled) + l10n(L10n::stemsCounterOf) +
                       QString::number(state.stems.size()) + l10n(L10n::stemsCounterSuffix));
    const bool anyAudible = std::any_of(audible.begin(), audible.end(), [](const StemEntity &s) { return s.enabled; });
    // Export needs at least one audible stem and stays disabled while the state says an export is
    // running, which keeps a second one from being started from the menu.
    m_export->setEnabled(anyAudible && !state.exporting);
    const double progress = playbackProgress(state.position.count(), state.duration.count());
    // The loop stops at the shorter list, so a state with more or fewer stems than cards does no
    // harm. A stem without a mix entry gets the default gain and solo, because value() returns a
    // default entry.
    for (int i = 0; i < m_cards.size() && i < state.stems.size(); ++i)
        m_cards[i]->update(state.stems[i], progress, state.selection, state.mix.value(i).gain, state.mix.value(i).solo,
                           audible[i].enabled);
    if (state.selection) {
        // The selection is stored as fractions of the duration: with 200000 ms, a start of 0.25
        // and an end of 0.5 give 50000 and 100000 ms.
        m_hint->setText(l10n(L10n::stemsHintSelected) + QStringLiteral("  ") +
                        stemTimeText(milliseconds(qRound64(state.duration.count() * state.selection->start))) +
                        QStringLiteral(" – ") +
                        stemTimeText(milliseconds(qRound64(state.duration.count() * state.selection->end))));
    } else {
        m_hint->setText(l10n(L10n::stemsHint));
    }
    m_clearSelection->setVisible(state.selection.has_value());
    m_play->setText(state.playing ? QStringLiteral("❚❚") : QStringLiteral("▶"));
    m_positionText->setText(stemTimeText(state.position));
    m_durationText->setText(stemTimeText(state.duration));
    // Computed once per view from the state's full list, not from the audible one, so that later
    // switching and soloing are drawn against the same scale.
    if (!m_normaliser)
        m_normaliser = stemMixNormaliser(state.stems);
    // Starting from the current style keeps any field that is not set below.
    StemWaveformStyle mix = m_mix->waveformStyle();
    // The mixed waveform shows what sounds: solo and switches both count.
    const QList<double> bars = stemMixAmplitudes(audible, *m_normaliser);
    if (bars != mix.peaks)
        mix.peaks = bars;
    mix.colour = QColor::fromRgba(AppTheme::kPrimary);
    QColor dim(AppTheme::kOnSurfaceMuted);
    dim.setAlphaF(0.45f);
    mix.dimColour = dim;
    mix.progress = progress;
    mix.active = true;
    mix.selection = state.selection;
    mix.gap = 3;
    m_mix->setStyle(mix);
}

// A folder chosen earlier may have been deleted or unmounted since, so it counts only if it is a
// directory now; the system folder gets the same test.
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

// The name is taken by value, so it lives in the coroutine's own frame while the dialog is open.
// An empty result means that no file was chosen, and exportStems then ends without a message.
QCoro::Task<std::optional<QString>> StemsPage::askSavePath(QString suggestedName)
{
    auto *dialog = new QFileDialog(this);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    const QString folder = saveFolder();
    // The directory is set first because the name selected below carries no path and is meant for
    // this folder.
    dialog->setDirectory(folder);
    // The name offered is free: an earlier export stays unless the user picks it and confirms.
    dialog->selectFile(QFileInfo(FileNames::freePath(folder, suggestedName)).fileName());
    co_return co_await chooseWithFileDialog(dialog);
}

// Renders first and asks for the target afterwards, so the dialog appears only when there is
// something to save. A missing render or path ends the export quietly; a StemsError from the
// rendering or the final copy ends in the same snack message.
QCoro::Task<void> StemsPage::exportStems(ExportMode mode)
{
    // The user can leave the page during either wait. The guarded pointer turns null when the page
    // is destroyed, so it is tested after each one before any member is used.
    QPointer<StemsPage> self(this);
    const QString suggested = m_cubit->exportFileName(mode);
    try {
        const std::optional<QString> rendered = co_await m_cubit->renderExport(mode);
        if (!self || !rendered)
            co_return;
        const auto target = co_await askSavePath(suggested);
        if (!self || !target)
            co_return;
        copyWhole(*rendered, *target);
    } catch (const StemsError &e) {
        if (self)
            showStemsSnack(self, l10n(L10n::stemsExportFailed) + e.message(), 4000);
    }
}
