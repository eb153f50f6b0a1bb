#pragma once

#include "feature/domain/entities/sound_entity.h"
#include "feature/presentation/bloc/sound_search/sound_search_event.h"
#include "feature/presentation/bloc/sound_search/sound_search_state.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

class SoundSearchBloc;

// Pages through the results of one search event; the result list's model drives it and
// shows what it holds. It lives as long as its event: a new search gets a new controller,
// which starts again at key 0 with no items.
//
// Before each page it writes limit 20 and the page key as offset into the event's shared
// SearchType. A page of more than 19 tracks asks for another one; a shorter page (a failure
// arrives as an empty page) ends the list. A thrown error (a track that fails to parse) is
// the list's error state; the items loaded before it stay.
//
// A service out of reach says nothing about the search: the page is asked for again after a
// pause that doubles from kFirstRetryMs up to kMaxRetryMs, until it arrives or the controller
// goes with its search.
class SearchPagingController : public QObject {
    Q_OBJECT
public:
    using PageFetcher = std::function<QCoro::Task<SearchPage>(SearchSoundsEv)>;

    static constexpr int kFirstPageKey = 0;
    static constexpr int kPageSize = 20;
    static constexpr int kFirstRetryMs = 1000;
    static constexpr int kMaxRetryMs = 30000;

    enum class Status {
        // More pages may come; nothing is being fetched.
        Ongoing,
        Loading,
        // The last page has arrived.
        Completed,
        Error,
        // The service could not be reached; the page is asked for again after a pause.
        Unreachable,
    };
    Q_ENUM(Status)

    SearchPagingController(SearchSoundsEv event, PageFetcher fetchPage, QObject *parent = nullptr);
    // Pages through SoundSearchBloc::fetchPage.
    SearchPagingController(SearchSoundsEv event, SoundSearchBloc *bloc, QObject *parent = nullptr);
    ~SearchPagingController() override;

    const SearchSoundsEv &event() const { return m_event; }
    const QList<SoundEntity> &items() const { return m_items; }
    Status status() const { return m_status; }
    // The pause before the next attempt while the service is out of reach.
    int retryDelayMs() const { return m_retryDelayMs; }
    // Key of the next page, or none once the list has ended.
    std::optional<int> nextPageKey() const { return m_nextKey; }
    // The text of the error that stopped the list.
    const QString &errorText() const { return m_errorText; }
    // The words of a tag search the service found nothing for, which a title search may find
    // (people type titles into the tag mode); none for any other list.
    std::optional<QString> titleSearchOffer() const;

    // Fetches the next page unless one is being fetched or the list has ended or failed.
    QCoro::Task<void> fetchNextPage();
    // Starts fetchNextPage without waiting for it (what the list calls when it scrolls near
    // its end).
    void requestNextPage();

Q_SIGNALS:
    // `count` tracks were appended at `first`.
    void itemsAppended(int first, int count);
    void statusChanged(SearchPagingController::Status status);

private:
    QCoro::Task<void> fetchPage(bool retry);
    void setStatus(Status status);

    SearchSoundsEv m_event;
    PageFetcher m_fetchPage;
    QList<SoundEntity> m_items;
    std::optional<int> m_nextKey = kFirstPageKey;
    Status m_status = Status::Ongoing;
    QString m_errorText;
    QTimer *m_retry;
    int m_retryDelayMs = kFirstRetryMs;
};
