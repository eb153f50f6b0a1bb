#pragma once

#include <QFrame>

class ManagerCubit;
class QLineEdit;
class QToolButton;
class SoundSearchBloc;

// The app bar's AI prompt: free text sent as an AI search, by Enter or its search button.
class AISearchPromptField : public QFrame
{
    Q_OBJECT
public:
    AISearchPromptField(ManagerCubit *manager, SoundSearchBloc *searchBloc,
                        QWidget *parent = nullptr);

    QLineEdit *lineEdit() const { return m_edit; }
    QToolButton *searchButton() const { return m_search; }

    // Nothing for an empty prompt; otherwise the AI search, recorded in the history.
    void performAISearch();

private:
    ManagerCubit *m_manager;
    SoundSearchBloc *m_searchBloc;
    QLineEdit *m_edit = nullptr;
    QToolButton *m_search = nullptr;
};
