#pragma once

#include "feature/presentation/bloc/autocomplete/search_options.h"

#include <QDialog>
#include <optional>

// Lets the user pick the search field's mode: one entry per mode, in the modes' order. The
// dialog finishes with the chosen mode's index + 1, or rejected.
class SearchModeDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SearchModeDialog(SearchOptions current, QWidget *parent = nullptr);

    // The mode a result code stands for.
    static std::optional<SearchOptions> modeFor(int result);
};
