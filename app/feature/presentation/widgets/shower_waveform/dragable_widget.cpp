/*
 * Turns a left-button press and a long enough move into a system drag of one file. The press
 * stores its position, the move compares against it, and past the threshold the provider is asked
 * for the item. The drag then blocks inside exec() until the session ends, after which the item's
 * callback runs and the result is signalled.
 */
#include "feature/presentation/widgets/shower_waveform/dragable_widget.h"

#include "core/platform/client_cache.h"
#include "core/platform/logger.h"

#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QUrl>

DragableWidget::DragableWidget(Provider provider, QWidget *parent)
    : QWidget(parent)
    , m_provider(std::move(provider))
{
    setObjectName(QStringLiteral("DragableWidget"));
    setCursor(Qt::OpenHandCursor);
}

QString DragableWidget::offeredFile(const DragItem &item)
{
    if (!item.suggestedName.isEmpty()) {
        const QString offered = ClientCache::offerAs(item.filePath, item.suggestedName);
        if (!offered.isEmpty())
            return offered;
        logger().log(QStringLiteral("Drag-out: could not name the file ") + item.suggestedName);
    }
    // The original path is recorded only here, when it is what the other program receives; a
    // renamed offer has returned above.
    ClientCache::recordHandedOut(item.filePath);
    return item.filePath;
}

QMimeData *DragableWidget::mimeDataFor(const DragItem &item)
{
    auto *data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(offeredFile(item))});
    data->setData(QString::fromLatin1(kLocalDataFormat), item.localData.toUtf8());
    return data;
}

void DragableWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressAt = event->position().toPoint();
        setCursor(Qt::ClosedHandCursor);
    }
    event->accept();
}

void DragableWidget::mouseReleaseEvent(QMouseEvent *event)
{
    m_pressAt.reset();
    setCursor(Qt::OpenHandCursor);
    event->accept();
}

void DragableWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressAt || !(event->buttons() & Qt::LeftButton))
        return;
    if ((event->position().toPoint() - *m_pressAt).manhattanLength()
        < QApplication::startDragDistance())
        return;
    // Cleared before exec(), whose nested event loop may swallow the button's release; a leftover
    // position could start a second drag.
    m_pressAt.reset();
    setCursor(Qt::OpenHandCursor);
    std::optional<DragItem> item = m_provider ? m_provider() : std::nullopt;
    if (!item)
        return;
    QPointer<DragableWidget> self(this);
    auto *drag = new QDrag(this);
    drag->setMimeData(mimeDataFor(*item));
    const Qt::DropAction action = drag->exec(Qt::CopyAction, Qt::CopyAction);
    // The item is a local copy, so its callback can run even if this widget was destroyed during
    // the drag. The signal below needs the widget itself, hence the check.
    if (item->onSessionEnd)
        item->onSessionEnd();
    if (self)
        Q_EMIT dragFinished(action);
}
