// A window that takes one file dropped from another program and prints its local path, the
// way an editing program would receive a dragged cut. Used by the drag-out test.

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTextStream>
#include <QTimer>
#include <QWidget>

class DropTarget : public QWidget {
public:
    DropTarget()
    {
        setAcceptDrops(true);
        setWindowTitle(QStringLiteral("KvDropTarget"));
    }

protected:
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        if (event->mimeData()->hasUrls())
            event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent *event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent *event) override
    {
        QTextStream out(stdout);
        for (const QUrl &url : event->mimeData()->urls())
            out << "DROPPED " << url.toLocalFile() << " ACTION " << int(event->dropAction())
                << Qt::endl;
        event->acceptProposedAction();
        QTimer::singleShot(100, qApp, &QApplication::quit);
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    DropTarget target;
    target.setGeometry(700, 100, 300, 300);
    target.show();
    QTextStream(stdout) << "READY" << Qt::endl;
    QTimer::singleShot(60000, &app, &QApplication::quit);
    return app.exec();
}
