#pragma once

#include "feature/domain/entities/set_entity.h"

#include <QPushButton>

// One set of the sets panel: its name and track count on one line, faded where it does not
// fit. A track row dropped on it is handed on through trackDropped.
class SetEntryButton : public QPushButton
{
    Q_OBJECT
public:
    static constexpr int kWidth = 150;
    static constexpr int kHeight = 34;

    SetEntryButton(SetEntity set, bool selected, QWidget *parent = nullptr);

    const SetEntity &set() const { return m_set; }
    static QString labelFor(const SetEntity &set);

Q_SIGNALS:
    void trackDropped(const SoundEntity &sound);

protected:
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    SetEntity m_set;
    bool m_selected = false;
    bool m_dropHover = false;
};
