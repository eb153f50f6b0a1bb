#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class HeaderTableWidget;
class ManagerCubit;
class SoundListModel;
class SoundRowActions;
class SoundRowsView;
class SoundtrackBloc;

// The list of a track collection the manager state already holds (favourites, the open set,
// downloads, listened tracks, a past search's tracks), chosen by the scene and filtered by the
// selected libraries and kinds, under its HeaderTableWidget. Rebuilds on every publication of
// the manager state; the rows are model/view, so 10,000 tracks cost what is visible.
class SoundListWidget : public QWidget
{
    Q_OBJECT
public:
    SoundListWidget(ManagerCubit *manager, SoundtrackBloc *soundtrack, const QString &lang,
                    QWidget *parent = nullptr);

    HeaderTableWidget *header() const { return m_header; }
    SoundRowsView *view() const { return m_view; }
    SoundListModel *model() const { return m_model; }
    SoundRowActions *actions() const { return m_actions; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void refreshContext();

    QPointer<ManagerCubit> m_manager;
    QPointer<SoundtrackBloc> m_soundtrack;
    QString m_lang;
    SoundListModel *m_model;
    SoundRowActions *m_actions;
    HeaderTableWidget *m_header;
    SoundRowsView *m_view;
    bool m_hasScene = false;
    int m_scene = 0;
};
