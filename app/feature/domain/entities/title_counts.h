#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Track counts by title, in the order the titles first arrived. A title that arrives again
// keeps its place and takes the later count, as the autocomplete lists expect.
class TitleCounts
{
public:
    void insert(const QString &title, int count)
    {
        if (!m_counts.contains(title))
            m_titles.append(title);
        m_counts.insert(title, count);
    }

    bool contains(const QString &title) const { return m_counts.contains(title); }
    int value(const QString &title, int fallback = 0) const
    {
        return m_counts.value(title, fallback);
    }
    qsizetype size() const { return m_titles.size(); }
    bool isEmpty() const { return m_titles.isEmpty(); }
    const QStringList &titles() const { return m_titles; }

    QList<QPair<QString, int>> entries() const
    {
        QList<QPair<QString, int>> out;
        out.reserve(m_titles.size());
        for (const QString &title : m_titles)
            out.append({title, m_counts.value(title)});
        return out;
    }

    friend bool operator==(const TitleCounts &a, const TitleCounts &b)
    {
        return a.m_titles == b.m_titles && a.m_counts == b.m_counts;
    }

private:
    QStringList m_titles;
    QHash<QString, int> m_counts;
};
