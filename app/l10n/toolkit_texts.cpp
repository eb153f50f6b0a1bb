#include "l10n/toolkit_texts.h"

#include <QCoreApplication>
#include <QLibraryInfo>

ToolkitTexts::ToolkitTexts(const QString &language, QObject *parent)
    : QTranslator(parent)
{
    // English is the toolkit's own language; the others come with the system's translations.
    m_loaded = load(QStringLiteral("qtbase_") + language,
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (m_loaded)
        QCoreApplication::installTranslator(this);
}

ToolkitTexts::~ToolkitTexts()
{
    if (m_loaded)
        QCoreApplication::removeTranslator(this);
}
