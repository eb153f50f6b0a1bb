#pragma once

#include "feature/presentation/bloc/autocomplete/completion_options.h"

#include <QAbstractListModel>
#include <QList>

// The search field's completions as rows for its list: the view asks only for the rows it
// shows, so a keystroke that matches thousands of titles costs the match, not the rows.
// Owned by the search field.
class CompletionModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        // What is shown beside the text: a count, or the file mode's label.
        DetailRole = Qt::UserRole + 1,
    };

    explicit CompletionModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    void setOptions(QList<CompletionOption> options);
    const QList<CompletionOption> &options() const { return m_options; }
    // Null for a row out of range.
    const CompletionOption *optionAt(int row) const;

private:
    QList<CompletionOption> m_options;
};
