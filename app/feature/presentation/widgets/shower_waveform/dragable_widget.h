#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QMimeData;

// One file offered to other programs by a drag.
struct DragItem {
    QString localData;
    QString suggestedName;
    QString filePath;
    // Runs when the drag session ends, whatever became of the drop.
    std::function<void()> onSessionEnd;
};

// Makes its area a drag source that offers one file to other programs, built by the provider
// when the drag starts; a provider that answers nothing cancels the drag. Copy only.
class DragableWidget : public QWidget {
    Q_OBJECT
public:
    using Provider = std::function<std::optional<DragItem>()>;

    DragableWidget(Provider provider, QWidget *parent = nullptr);

    // The data a drag of `item` carries: the file's address, and the local data for drops
    // inside this program.
    static QMimeData *mimeDataFor(const DragItem &item);
    // The file offered under its suggested name (ClientCache::offerAs), made once and never
    // replaced; the original when that cannot be made.
    static QString offeredFile(const DragItem &item);

    static constexpr const char *kLocalDataFormat = "application/x-korvalune-audio-item";

Q_SIGNALS:
    void dragFinished(Qt::DropAction action);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Provider m_provider;
    std::optional<QPoint> m_pressAt;
};
