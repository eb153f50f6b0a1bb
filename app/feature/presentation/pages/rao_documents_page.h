#pragma once

#include "feature/presentation/bloc/rao/rao_state.h"

#include <QDate>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <utility>

class ManagerCubit;
class ProfileRoundedBtn;
class QComboBox;
class QToolButton;
class QVBoxLayout;
class RaoCubit;

// The RAO documents page, pushed over the main page: choose a quarter and start its report,
// see the reports made so far and save a finished one into the download folder. Every opening
// loads the list again; the holder outlives the page.
class RaoDocumentsPage : public QWidget {
    Q_OBJECT
public:
    // `manager` gives the download folder (none: the Downloads folder). `today` decides the
    // quarter chosen at first and the years offered.
    RaoDocumentsPage(RaoCubit *cubit, ManagerCubit *manager, QWidget *parent = nullptr,
                     QDate today = QDate::currentDate());
    ~RaoDocumentsPage() override;

    // Pushes a new page over whatever `anchor` stands in, with the holders of its root; the
    // panel bar's and the profile page's "RAO Documents" buttons call this.
    static RaoDocumentsPage *openFrom(QWidget *anchor);

    // The last completed quarter: January to March give the previous year's fourth quarter,
    // otherwise this year's quarter before the current one. {year, quarter}.
    static std::pair<int, int> defaultSelection(QDate today);
    // This year − 3 to this year + 2.
    static QList<int> yearChoices(QDate today);
    // The snack-bar text of a loaded state with feedback, empty without any.
    static QString feedbackText(const RaoLoadedState &state);

    int selectedYear() const { return m_year; }
    int selectedQuarter() const { return m_quarter; }
    QComboBox *yearBox() const { return m_yearBox; }
    QComboBox *quarterBox() const { return m_quarterBox; }
    ProfileRoundedBtn *generateButton() const { return m_generate; }
    QToolButton *backButton() const { return m_back; }
    // The history's content for the current state.
    QWidget *history() const { return m_history; }

private:
    void apply(const RaoState &state);
    void showHistory(QWidget *content);
    QWidget *generationCard(const RaoGenerationEntity &generation,
                            std::optional<int> downloadingId);
    QWidget *messageCard(const QString &text, QWidget *extra = nullptr);
    void download(const RaoGenerationEntity &generation);

    QPointer<RaoCubit> m_cubit;
    QPointer<ManagerCubit> m_manager;
    int m_year = 0;
    int m_quarter = 0;
    QToolButton *m_back = nullptr;
    QWidget *m_appBarLogo = nullptr;
    QComboBox *m_yearBox = nullptr;
    QComboBox *m_quarterBox = nullptr;
    ProfileRoundedBtn *m_generate = nullptr;
    QWidget *m_triggerCard = nullptr;
    // The keys wait on the trigger card while the generate button is disabled.
    bool m_generateFocusParked = false;
    QVBoxLayout *m_historyLayout = nullptr;
    QPointer<QWidget> m_history;
};
