// The RAO documents and notifications against the reference service, as a user would go
// through them: licences exported in a quarter, that quarter's report generated and saved,
// and the messages the service leaves shown one by one.

#include "core/platform/guarded_http_client.h"
#include "core/platform/logger.h"
#include "core/services/account.h"
#include "feature/data/datasourses/license_remote_data_source.h"
#include "feature/data/datasourses/notification_remote_data_source.h"
#include "feature/data/datasourses/rao_remote_data_source.h"
#include "feature/data/repositories/rao_repository_impl.h"
#include "feature/domain/usecases/rao/download_rao_generation.h"
#include "feature/domain/usecases/rao/get_rao_generations.h"
#include "feature/domain/usecases/rao/trigger_rao_generation.h"
#include "feature/presentation/bloc/rao/rao_cubit.h"
#include "feature/presentation/widgets/notifications/notification_banner.h"
#include "feature/presentation/widgets/notifications/pending_notifications_banner.h"
#include "l10n/app_localizations.h"

#include "await_task.h"
#include "reference_service.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <zip.h>
#include "test_main.h"

namespace {
// Every entry of an XLSX (a ZIP) on disk, joined: enough to find the texts of its sheet.
QByteArray workbookXml(const QString &path) {
    int error = 0;
    zip_t *archive = zip_open(path.toUtf8().constData(), ZIP_RDONLY, &error);
    // A file that can't be opened gives an empty array, so the searches for expected track names
    // fail instead of running on leftover data.
    if (!archive)
        return {};
    QByteArray all;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t st;
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &st) != 0)
            continue;
        // In an XLSX the sheets and shared strings are stored under xl/. Package metadata outside
        // it is skipped, so a text found in the result comes from the workbook itself.
        if (!QByteArray(st.name).startsWith("xl/"))
            continue;
        // st.size is the uncompressed size, so the buffer holds the whole entry once zip_fread has
        // inflated it.
        QByteArray content(qsizetype(st.size), Qt::Uninitialized);
        if (zip_file_t *f = zip_fopen_index(archive, zip_uint64_t(i), 0)) {
            zip_fread(f, content.data(), st.size);
            zip_fclose(f);
        }
        all += content;
    }
    zip_close(archive);
    return all;
}
} // namespace

// Qt Test runs the slots in the order they are declared, and they share one service and one
// account. The notification test relies on this: its first banner is the message left by the
// report made in the test before it, so the two can't be swapped or run apart.
class TestRaoFlow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before the tests, and a failed check here keeps them from running. The order matters:
    // the service must be up before its base URL can be exported and a login made, and the session
    // is set on a freshly reset account before the client is created.
    void initTestCase() {
        logger().setSink([](const QString &) {});
        AppLocalizations::setCurrent(QStringLiteral("ru"));
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
        qputenv("KORVALUNE_API_BASE", m_service.baseUrl().toString().toUtf8());
        Account::resetForTests();
        const QByteArray cookie = m_service.login();
        QVERIFY(!cookie.isEmpty());
        Account::instance().setSession(QString::fromUtf8(cookie));
        m_client = std::make_shared<GuardedHttpClient>();
    }

    // Takes the whole path through one cubit: export tracks 3 and 5, confirm there are no reports,
    // trigger one, refresh until it is done, download it and search the workbook. Track 4 was not
    // exported and serves as the counterexample.
    void reportListsTheTracksWhoseLicencesWereExported() {
        QTemporaryDir downloads;
        const QString folder = downloads.path();
        LicenseRemoteDataSourceImpl licences(m_client, QStringLiteral("v1/license"),
                                             [folder] { return folder; });
        awaitTask(licences.exportLicenseBundle({3, 5}, std::nullopt, folder));
        QVERIFY(QFile::exists(downloads.filePath("license_bundle.zip")));

        auto repository =
            std::make_shared<RaoRepositoryImpl>(std::make_shared<RaoRemoteDataSourceImpl>(
                m_client, QStringLiteral("v1/license"), [folder] { return folder; }));
        RaoCubit cubit(std::make_shared<GetRaoGenerations>(repository),
                       std::make_shared<TriggerRaoGeneration>(repository),
                       std::make_shared<DownloadRaoGeneration>(repository));
        awaitTask(cubit.loadGenerations());
        QVERIFY(cubit.loaded());
        // The empty list is the baseline: the single entry expected after the trigger must then
        // come from that trigger.
        QVERIFY(cubit.loaded()->generations.isEmpty());

        // The exports were made now, so this quarter's report holds them.
        const QDate today = QDate::currentDate();
        // Integer division maps months to quarters: March gives (3 - 1) / 3 + 1 = 1, April gives 3
        // / 3 + 1 = 2 and December gives 11 / 3 + 1 = 4.
        const int quarter = (today.month() - 1) / 3 + 1;
        awaitTask(cubit.triggerGeneration(quarter, today.year()));
        QCOMPARE(cubit.loaded()->message, std::optional<QString>("rao_trigger_success"));
        QCOMPARE(cubit.loaded()->generations.size(), 1);

        // No polling in the client: the user presses refresh until the report is ready.
        for (int attempt = 0; attempt < 100; ++attempt) {
            awaitTask(cubit.loadGenerations());
            // value(0) returns a default entity when the list is empty, so an early refresh
            // doesn't index out of range. With 100 attempts and a 100 ms pause after each, the
            // waits add up to about ten seconds before the check below fails.
            if (cubit.loaded() && cubit.loaded()->generations.value(0).isCompleted())
                break;
            QTest::qWait(100);
        }
        // A copy, so the id and file name stay valid while the download changes the cubit's state.
        const RaoGenerationEntity report = cubit.loaded()->generations.value(0);
        QVERIFY(report.isCompleted());
        QCOMPARE(report.year, today.year());
        QCOMPARE(report.quarter, quarter);
        // The name is optional and is dereferenced below to find the saved file, so it has to be
        // checked first.
        QVERIFY(report.fileName);

        awaitTask(cubit.downloadGeneration(report.id, folder, report.fileName));
        QCOMPARE(cubit.loaded()->message, std::optional<QString>("rao_download_success"));
        const QByteArray xml = workbookXml(downloads.filePath(*report.fileName));
        QVERIFY(xml.contains("Test Track 03"));
        QVERIFY(xml.contains("Test Track 05"));
        // An absent text proves something only because the two checks above have shown that the
        // workbook was read.
        QVERIFY(!xml.contains("Test Track 04"));
    }

    void notificationsShowOneByOne() {
        // The finished report above left one of its own; two more arrive after it.
        QVERIFY(m_service.notify(m_service.user(), QStringLiteral("Обновление"),
                                 QStringLiteral("Подробности на www.korvalune.example).")));
        // A message with neither title nor body must still take its turn, as the last banner.
        QVERIFY(m_service.notify(m_service.user(), QString(), QString()));
        auto source = std::make_shared<NotificationRemoteDataSourceImpl>(m_client);
        QList<QUrl> opened;
        // The opener is set for the class, not for one banner. This one records the URL instead of
        // starting a browser. It captures a local list by reference, so it is cleared again before
        // the test ends.
        NotificationBanner::setLinkOpener([&opened](const QUrl &url) {
            opened.append(url);
            return true;
        });
        PendingNotificationsBanner pending(nullptr, source);
        pending.setSignedInUser(m_service.user());
        // The banner appears only some time after the user is set, hence the retrying check. Later
        // banners are compared directly after a click, so the next one must be in place by the
        // time the click returns.
        QTRY_VERIFY(pending.banner());
        QCOMPARE(pending.banner()->titleLabel()->text(), QStringLiteral("Документ РАО готов"));
        // Three messages are pending and one is on show, which leaves two in the count.
        QCOMPARE(pending.banner()->countLabel()->text(), QStringLiteral("ещё 2"));
        QTest::mouseClick(pending.banner()->okButton(), Qt::LeftButton);

        QCOMPARE(pending.banner()->titleLabel()->text(), QStringLiteral("Обновление"));
        Q_EMIT pending.banner()->bodyLabel()->linkActivated(QStringLiteral("#1"));
        QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("https://www.korvalune.example"))});
        QTest::mouseClick(pending.banner()->okButton(), Qt::LeftButton);

        QCOMPARE(pending.banner()->titleLabel()->text(), QString());
        // With nothing left waiting, the count label is absent rather than showing zero.
        QVERIFY(!pending.banner()->countLabel());
        QTest::mouseClick(pending.banner()->okButton(), Qt::LeftButton);
        QVERIFY(!pending.banner());
        NotificationBanner::setLinkOpener({});

        // The service has them all acknowledged.
        QTRY_VERIFY(awaitTask(source->fetchPending()).isEmpty());
    }

private:
    // Declared before the client, so it is destroyed after it.
    ReferenceService m_service;
    std::shared_ptr<GuardedHttpClient> m_client;
};

KV_TEST_MAIN(TestRaoFlow)
#include "tst_rao_flow.moc"
