#pragma once

#include "feature/presentation/bloc/manager/user_action.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <optional>

class ManagerCubit;
class QCheckBox;
class QLabel;
class QToolButton;

// The first row of a track list: column titles over the row cells, the set scene's share-link
// button and the tick-all box (set and downloads scenes). Headers do not sort.
class HeaderTableWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 44;

    HeaderTableWidget(ManagerCubit *manager, QWidget *parent = nullptr);

    // What the list below shows; called on every publication of the manager state.
    void setListing(SelectedScene scene, const QList<int> &listedIds,
                    const QList<int> &downloadSelection);
    // Room taken on the right by the list's scroll bar, so the columns stay above the cells.
    void setRightInset(int pixels);

    QCheckBox *checkBox() const { return m_check; }
    QToolButton *linkButton() const { return m_link; }

    // The share link as an address the system browser may open: http or https with a host.
    // A link of any other scheme (file:, a program's own scheme) must not launch anything.
    static std::optional<QUrl> openableLink(const QString &link);
    // Whether the text parses as an address at all.
    static bool isAddress(const QString &link);

    // Asks for the open set's share link and opens it in the browser; a link that cannot be
    // opened is reported.
    QCoro::Task<void> openSetLink();

Q_SIGNALS:
    // The link flow is over (opened or reported).
    void setLinkHandled(bool opened);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void layOut();
    void onCheckClicked();

    QPointer<ManagerCubit> m_manager;
    SelectedScene m_scene = SelectedScene::mainScene;
    QList<int> m_listedIds;
    int m_rightInset = 0;
    QToolButton *m_link;
    QCheckBox *m_check;
    QLabel *m_star;
    QLabel *m_title;
    QLabel *m_license;
    QLabel *m_duration;
    QLabel *m_tempo;
    QLabel *m_key;
    QLabel *m_library;
    QLabel *m_moods;
};
