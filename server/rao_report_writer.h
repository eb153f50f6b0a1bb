#pragma once

// Writes one quarter's RAO report as an XLSX workbook. Runs on a worker thread: it is
// given every value it needs and touches no database.

#include <QList>
#include <QString>

struct RaoReportRow {
    QString exportedAt;
    int trackId = 0;
    QString title;
    QString library;
    qint64 durationMs = 0;
};

struct RaoReportInput {
    QString path;
    QString login;
    QString fullName;
    int year = 0;
    int quarter = 0;
    QList<RaoReportRow> rows;
};

// Answers an empty text on success, else the reason.
QString writeRaoReport(const RaoReportInput &input);
