#pragma once

#include <QAbstractButton>
#include <QWidget>

class AISearchPromptField;
class AutocompleteCubit;
class ManagerCubit;
class QSvgRenderer;
class QToolButton;
class SearchField;
class SoundSearchBloc;

// The logo of the app bar: the language's picture, 230 px wide; a click opens the service's
// website.
class AppBarLogo : public QAbstractButton
{
    Q_OBJECT
public:
    explicit AppBarLogo(QWidget *parent = nullptr);

    const QString &picture() const { return m_picture; }
    QSize sizeHint() const override;

    // Only web addresses are handed to the system; anything else set as the website is
    // ignored.
    static bool isOpenable(const QUrl &url);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_picture;
    QSvgRenderer *m_renderer = nullptr;
};

// The right-hand group of the app bar: back, forward, the AI prompt, the search field and the
// info button that flips the six hints.
class AppBarLeading : public QWidget
{
    Q_OBJECT
public:
    AppBarLeading(ManagerCubit *manager, SoundSearchBloc *searchBloc,
                  AutocompleteCubit *autocomplete, QWidget *parent = nullptr);

    QToolButton *backButton() const { return m_back; }
    QToolButton *forwardButton() const { return m_forward; }
    QToolButton *infoButton() const { return m_info; }
    SearchField *searchField() const { return m_searchField; }
    AISearchPromptField *promptField() const { return m_prompt; }

private:
    QToolButton *m_back = nullptr;
    QToolButton *m_forward = nullptr;
    QToolButton *m_info = nullptr;
    SearchField *m_searchField = nullptr;
    AISearchPromptField *m_prompt = nullptr;
};

// The app bar, 48 px high with a line along its bottom: the logo on the left and, where
// `showLeading`, the search group on the right.
class AppBarContent : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 48;

    AppBarContent(bool showLeading, ManagerCubit *manager, SoundSearchBloc *searchBloc,
                  AutocompleteCubit *autocomplete, QWidget *parent = nullptr);

    AppBarLogo *logo() const { return m_logo; }
    AppBarLeading *leading() const { return m_leading; }

    static QString logoDescription();
    static QString searchHint();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppBarLogo *m_logo = nullptr;
    AppBarLeading *m_leading = nullptr;
};
