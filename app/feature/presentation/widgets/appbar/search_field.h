#pragma once

#include "feature/presentation/bloc/autocomplete/completion_options.h"
#include "feature/presentation/bloc/autocomplete/search_options.h"

#include <QCoroTask>
#include <QFrame>
#include <QList>
#include <QListView>
#include <QPointer>
#include <chrono>
#include <optional>

class AutocompleteCubit;
class CompletionModel;
class ManagerCubit;
class QLineEdit;

class QPushButton;
class QToolButton;
class SoundSearchBloc;

// The app bar's search field: searches in one of four modes and offers completions while the
// user types (the tag mode asks the service after a pause; the other modes complete from the
// autocomplete lists). Enter, the search button or a chosen completion make the search.
class SearchField : public QFrame
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kSuggestPause{250};

    SearchField(ManagerCubit *manager, SoundSearchBloc *searchBloc,
                AutocompleteCubit *autocomplete, QWidget *parent = nullptr);
    ~SearchField() override;

    SearchOptions searchType() const { return m_searchType; }
    // Sets the mode and loads its completions.
    void setSearchType(SearchOptions mode);

    bool existSelectable() const { return m_existSelectable; }
    const QList<CompletionOption> &options() const;

    QLineEdit *lineEdit() const { return m_edit; }
    QListView *completionList() const { return m_list; }
    QPushButton *modeChip() const { return m_chip; }
    QToolButton *clearButton() const { return m_clear; }
    QToolButton *searchButton() const { return m_search; }

    // The search button's search: the text as it stands, no id, not recorded.
    void search();
    // Takes one completion option: its text into the field, then the search with the id it
    // stands for, recorded in the history.
    void chooseOption(const CompletionOption &option);
    // Opens the mode dialog; the chosen mode becomes current.
    void openModeDialog();

Q_SIGNALS:
    void optionsChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onTextChanged(const QString &text);
    void applyOptions(const CompletionOptions &options);
    void placeList();
    void updateShape();
    void moveHighlight(int step);
    std::optional<int> idForChoice(const QString &title) const;
    QCoro::Task<void> suggest(QString text, quint64 keystroke);
    QCoro::Task<void> runModeDialog();

    ManagerCubit *m_manager;
    SoundSearchBloc *m_searchBloc;
    AutocompleteCubit *m_autocomplete;

    QLineEdit *m_edit = nullptr;
    QPushButton *m_chip = nullptr;
    QToolButton *m_clear = nullptr;
    QToolButton *m_search = nullptr;
    // Floats over the window once shown, so the window may delete it before the field.
    QPointer<QListView> m_list;
    CompletionModel *m_model = nullptr;

    SearchOptions m_searchType = SearchOptions::tags;
    bool m_existSelectable = false;
    quint64 m_keystrokes = 0;
    bool m_takingChoice = false;
};
