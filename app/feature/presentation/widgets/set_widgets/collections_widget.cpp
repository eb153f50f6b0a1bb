#include "feature/presentation/widgets/set_widgets/collections_widget.h"

#include "common/navigation_service.h"
#include "core/platform/async_task.h"
#include "feature/presentation/bloc/manager/manager_cubit.h"
#include "feature/presentation/pages/submit_alert.h"
#include "feature/presentation/widgets/collection/panel_style.h"
#include "feature/presentation/widgets/set_widgets/new_set_dialog.h"
#include "feature/presentation/widgets/set_widgets/set_entry_button.h"
#include "feature/presentation/widgets/tags/lang_pick.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

CollectionsWidget::CollectionsWidget(ManagerCubit *manager, const QString &lang, QWidget *parent)
    : QWidget(parent)
    , m_manager(manager)
    , m_lang(lang)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(PanelStyle::heading(pickText(lang, QStringLiteral("Мои коллекции"),
                                                   QStringLiteral("My Collections"),
                                                   QStringLiteral("Meine Sammlungen")),
                                          this));

    m_create = new QPushButton(style()->standardIcon(QStyle::SP_FileDialogNewFolder),
                               pickText(lang, QStringLiteral("Создать новую"),
                                        QStringLiteral("Create a new one"),
                                        QStringLiteral("Erstelle ein neues")),
                               this);
    m_favorites = new QPushButton(style()->standardIcon(QStyle::SP_DialogYesButton),
                                  pickText(lang, QStringLiteral("Избранное"),
                                           QStringLiteral("Favorites"), QStringLiteral("Favoriten")),
                                  this);
    for (QPushButton *button : {m_create, m_favorites}) {
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setAccessibleName(button->text());
        PanelStyle::setEntryActive(button, false);
        layout->addWidget(button);
    }
    PanelStyle::setEntryActive(m_create, true);
    connect(m_create, &QPushButton::clicked, this,
            [this] { fireAndForget(openNewSetDialog()); });
    connect(m_favorites, &QPushButton::clicked, this,
            [this] { m_manager->changeScene(SelectedScene::favoriteScene); });

    m_list = new QWidget(this);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(2);
    layout->addWidget(m_list);
    layout->addStretch(1);

    connect(m_manager, &ManagerCubit::stateChanged, this, [this] { refresh(); });
    refresh();
}

QString CollectionsWidget::deleteQuestion(const QString &lang, const QString &setName)
{
    return pickText(lang, QStringLiteral("Вы действительно хотите удалить коллецию"),
                    QStringLiteral("Are you sure you want to delete the team"),
                    QStringLiteral("Bist du sicher, dass du das Team löschen möchtest"))
           + QStringLiteral(" \"") + setName + QStringLiteral("\" ?");
}

void CollectionsWidget::refresh()
{
    const ManagerState &state = m_manager->state();
    PanelStyle::setEntryActive(m_favorites, state.scene == SelectedScene::favoriteScene);
    if (!m_built || state.sets != m_shownSets || state.selectedSet != m_shownSelected) {
        m_shownSets = state.sets;
        m_shownSelected = state.selectedSet;
        m_built = true;
        rebuildEntries();
    }
}

void CollectionsWidget::rebuildEntries()
{
    while (QLayoutItem *item = m_listLayout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    m_entries.clear();

    const QString deleteName =
        pickText(m_lang, QStringLiteral("Удалить"), QStringLiteral("Delete"), QStringLiteral("Löschen"));
    for (const SetEntity &set : m_shownSets) {
        auto *row = new QWidget(m_list);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        auto *entry = new SetEntryButton(set, m_shownSelected && m_shownSelected->id == set.id, row);
        auto *remove = new QToolButton(row);
        remove->setText(QStringLiteral("×"));
        remove->setAutoRaise(true);
        remove->setCursor(Qt::PointingHandCursor);
        remove->setAccessibleName(deleteName + QLatin1Char(' ') + set.name);
        rowLayout->addWidget(entry);
        rowLayout->addWidget(remove);
        rowLayout->addStretch(1);
        m_listLayout->addWidget(row);
        m_entries.append(entry);

        connect(entry, &QPushButton::clicked, this, [this, set] { m_manager->collectionSelect(set); });
        connect(entry, &SetEntryButton::trackDropped, this, [this, set](const SoundEntity &sound) {
            fireAndForget(m_manager->collectionAdd(set, sound));
        });
        connect(remove, &QToolButton::clicked, this,
                [this, set] { fireAndForget(confirmDelete(set)); });
    }
}

QCoro::Task<void> CollectionsWidget::openNewSetDialog()
{
    auto *dialog = new NewSetDialog(m_manager, m_lang, this);
    co_await NavigationService::instance().showDialogWindow(dialog);
}

QCoro::Task<void> CollectionsWidget::confirmDelete(SetEntity set)
{
    QPointer<ManagerCubit> manager(m_manager);
    auto *alert = new SubmitAlert(
        pickText(m_lang, QStringLiteral("Удаление"), QStringLiteral("Deleting"),
                 QStringLiteral("Deinstallation")),
        deleteQuestion(m_lang, set.name),
        [manager, set] {
            if (manager)
                fireAndForget(manager->collectionDelete(set));
        },
        this);
    co_await NavigationService::instance().showDialogWindow(alert);
}
