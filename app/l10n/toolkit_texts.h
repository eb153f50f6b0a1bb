#pragma once

#include <QLocale>
#include <QTranslator>

// The toolkit's own texts (the buttons, columns and labels of its standard dialogs and
// controls) in the interface language, from the translations the system carries, and the
// interface language's locale for the dates and file kinds those dialogs show, for as long as
// the object lives. Owned by the root of the interface; tests make one per language.
class ToolkitTexts : public QTranslator {
    Q_OBJECT
public:
    explicit ToolkitTexts(const QString &language, QObject *parent = nullptr);
    ~ToolkitTexts() override;

    // Whether the system's translations for the language were found.
    bool isLoaded() const { return m_loaded; }

    QString translate(const char *context, const char *sourceText,
                      const char *disambiguation = nullptr, int n = -1) const override;

private:
    bool m_loaded = false;
    QLocale m_previousLocale;
};
