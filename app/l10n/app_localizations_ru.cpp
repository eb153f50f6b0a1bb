#include "l10n/app_localizations_ru.h"

QString AppLocalizationsRu::name() const {
    return QStringLiteral("Имя");
}

QString AppLocalizationsRu::raoDocuments() const {
    return QStringLiteral("Документы РАО");
}

QString AppLocalizationsRu::raoDescription() const {
    return QStringLiteral("Просматривайте квартальные документы РАО, запускайте генерацию по выбранному кварталу и скачивайте готовые XLSX файлы.");
}

QString AppLocalizationsRu::raoReportSource() const {
    return QStringLiteral("В отчёт попадают файлы, на которые скачана лицензия или получена музыкальная справка в разделе «Скачано».");
}

QString AppLocalizationsRu::raoYear() const {
    return QStringLiteral("Год");
}

QString AppLocalizationsRu::raoQuarter() const {
    return QStringLiteral("Квартал");
}

QString AppLocalizationsRu::raoQuarterPrefix() const {
    return QStringLiteral("Кв.");
}

QString AppLocalizationsRu::raoGenerate() const {
    return QStringLiteral("Сгенерировать");
}

QString AppLocalizationsRu::raoLoading() const {
    return QStringLiteral("Загрузка...");
}

QString AppLocalizationsRu::raoHistory() const {
    return QStringLiteral("История генераций");
}

QString AppLocalizationsRu::raoLoadFailed() const {
    return QStringLiteral("Не удалось загрузить документы РАО");
}

QString AppLocalizationsRu::raoRefresh() const {
    return QStringLiteral("Обновить");
}

QString AppLocalizationsRu::raoEmpty() const {
    return QStringLiteral("Документы РАО пока отсутствуют.");
}

QString AppLocalizationsRu::raoCreated() const {
    return QStringLiteral("Создан");
}

QString AppLocalizationsRu::raoGenerated() const {
    return QStringLiteral("Сгенерирован");
}

QString AppLocalizationsRu::raoStatusCompleted() const {
    return QStringLiteral("Готов");
}

QString AppLocalizationsRu::raoStatusFailed() const {
    return QStringLiteral("Ошибка");
}

QString AppLocalizationsRu::raoStatusPending() const {
    return QStringLiteral("В обработке");
}

QString AppLocalizationsRu::raoDownload() const {
    return QStringLiteral("Скачать");
}

QString AppLocalizationsRu::raoTriggerSuccess() const {
    return QStringLiteral("Генерация запущена или обновлена.");
}

QString AppLocalizationsRu::raoDownloadSuccess() const {
    return QStringLiteral("Файл РАО успешно скачан.");
}

QString AppLocalizationsRu::back() const {
    return QStringLiteral("Назад");
}

QString AppLocalizationsRu::notificationMore() const {
    return QStringLiteral("ещё ");
}

QString AppLocalizationsRu::notificationOk() const {
    return QStringLiteral("ОК");
}
