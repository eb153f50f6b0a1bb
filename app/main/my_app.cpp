#include "main/my_app.h"

#include "common/app_theme.h"
#include "common/navigation_service.h"
#include "core/platform/logger.h"
#include "feature/presentation/pages/main_page.h"
#include "l10n/app_localizations.h"
#include "l10n/toolkit_texts.h"
#include "main/startup_trace.h"

#include <QApplication>
#include <QKeyEvent>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <utility>

namespace {
QPointer<MyApp> &currentRoot() {
    static QPointer<MyApp> root;
    return root;
}
} // namespace

MyApp::MyApp(QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("MyApp"));
    currentRoot() = this;

    const QString language = resolveInterfaceLanguage(systemPreferredLocales());
    AppLocalizations::setCurrent(language);
    logger().log(QStringLiteral("Interface language: ") + language);
    startupTrace(QStringLiteral("language ") + language);
    // The toolkit's own dialog texts in the interface language, where the system has them.
    m_toolkitTexts = new ToolkitTexts(language, this);

    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        AppTheme::install();

    m_navigator = new QStackedWidget(this);
    m_navigator->setObjectName(QStringLiteral("navigator"));
    m_home = new HomePage(m_navigator);
    m_navigator->addWidget(m_home);
    // The window's first focus is the main page's (its search field).
    setFocusProxy(m_home);
    NavigationService::instance().attach(m_navigator);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_navigator);

    // A window shortcut fires whatever widget of the main window has focus, and not while a
    // dialog (a window of its own) is active, so Escape there closes the dialog only.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    escape->setAutoRepeat(false);
    connect(escape, &QShortcut::activated, this, [this] {
        if (std::exchange(m_escapeForPopup, false))
            return;
        NavigationService::instance().goBack();
    });
    // An open list or menu closes on Escape before the shortcut runs; the shortcut must know
    // that the key was that list's, so dismissing a drop-down never leaves the page.
    qApp->installEventFilter(this);
}

MyApp::~MyApp() {
    // Screens go before the holders they watch.
    delete m_navigator;
    m_navigator = nullptr;
    m_provided.clear();
}

bool MyApp::eventFilter(QObject *watched, QEvent *event) {
    // The override of one press travels from the list up through its frame, which closes the
    // list on the way: what counts is whether a list was open when the press began. The
    // release ends the press.
    const QEvent::Type type = event->type();
    if ((type == QEvent::ShortcutOverride || type == QEvent::KeyRelease) &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        if (type == QEvent::KeyRelease)
            m_escapeForPopup = false;
        else if (QApplication::activePopupWidget())
            m_escapeForPopup = true;
    }
    return QWidget::eventFilter(watched, event);
}

MyApp *MyApp::of(const QWidget *widget) {
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *root = qobject_cast<MyApp *>(const_cast<QWidget *>(w)))
            return root;
    }
    return currentRoot();
}
