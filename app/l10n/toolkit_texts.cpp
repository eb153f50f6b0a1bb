#include "l10n/toolkit_texts.h"

#include <QCoreApplication>
#include <QLibraryInfo>

ToolkitTexts::ToolkitTexts(const QString &language, QObject *parent)
    : QTranslator(parent) {
    // Month names in a file dialog's dates, and the kinds of files it lists, follow the default
    // locale rather than the translations.
    QLocale::setDefault(QLocale(language));
    // English is the toolkit's own language; the others come with the system's translations.
    m_loaded = load(QStringLiteral("qtbase_") + language,
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (m_loaded)
        QCoreApplication::installTranslator(this);
}

ToolkitTexts::~ToolkitTexts() {
    if (m_loaded)
        QCoreApplication::removeTranslator(this);
    QLocale::setDefault(m_previousLocale);
}

QString ToolkitTexts::translate(const char *context, const char *sourceText,
                                const char *disambiguation, int n) const {
    const QString text = QTranslator::translate(context, sourceText, disambiguation, n);
    if (!text.isEmpty() || qstrcmp(context, "QAbstractFileIconProvider") != 0)
        return text;
    // The file dialog's kinds of entries ("Folder", "Drive") moved to a context of their own in
    // this toolkit version; some languages' translations still carry them under the old one.
    return QTranslator::translate("QFileDialog", sourceText, disambiguation, n);
}
