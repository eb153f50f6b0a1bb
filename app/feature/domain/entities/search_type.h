#pragma once

#include <QString>
#include <memory>
#include <optional>

// What one search asks for. Deliberately a shared, mutable record without value equality:
// the result list writes `limit` and `offset` into it before each page, and two searches
// with identical texts must still be two different searches (a repeated search starts a
// fresh list). Hold it through SearchTypePtr and compare the pointers.
struct SearchType {
    static constexpr int kPageSize = 20;

    QString keyword;
    // "file_name", "tags", "super_tags", "moods", "ai_search", "genre", "collection", or the
    // type a recorded history step holds.
    QString type;
    int limit = kPageSize;
    // Results already loaded; absent until the list asks for its first page.
    std::optional<int> offset;
    // The tag, genre or super tag searched for; absent for text searches.
    std::optional<int> id;

    SearchType() = default;
    SearchType(const SearchType &) = delete;
    SearchType &operator=(const SearchType &) = delete;
};

using SearchTypePtr = std::shared_ptr<SearchType>;

inline SearchTypePtr makeSearchType(QString keyword, QString type,
                                    std::optional<int> id = std::nullopt) {
    auto search = std::make_shared<SearchType>();
    search->keyword = std::move(keyword);
    search->type = std::move(type);
    search->id = id;
    return search;
}
