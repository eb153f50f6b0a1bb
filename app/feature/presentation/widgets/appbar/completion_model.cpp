/*
 * Holds the completion list and serves it row by row, replacing it as a whole inside a model
 * reset.
 */
#include "feature/presentation/widgets/appbar/completion_model.h"

CompletionModel::CompletionModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int CompletionModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows have no children of their own.
    return parent.isValid() ? 0 : int(m_options.size());
}

QVariant CompletionModel::data(const QModelIndex &index, int role) const
{
    const CompletionOption *option = optionAt(index.row());
    if (!index.isValid() || !option)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return option->text;
    case DetailRole:
        return option->detail;
    default:
        return {};
    }
}

void CompletionModel::setOptions(QList<CompletionOption> options)
{
    // Going from empty to empty is skipped, sparing the views a pointless reset.
    if (options.isEmpty() && m_options.isEmpty())
        return;
    beginResetModel();
    m_options = std::move(options);
    endResetModel();
}

const CompletionOption *CompletionModel::optionAt(int row) const
{
    if (row < 0 || row >= m_options.size())
        return nullptr;
    // Points into the list, so it is good only until the next setOptions().
    return &m_options[row];
}
