/*
 * Builds a one-sheet workbook from the report data: a short heading block, a bold header row, then
 * one line per track. Cells are addressed from zero, and the file is complete only after the
 * workbook is closed. The result is an error text, so an empty string means success; a build
 * without the XLSX library returns an error every time.
 */
#include "rao_report_writer.h"

#ifdef KV_HAVE_XLSXWRITER
#include <xlsxwriter.h>
#endif

QString writeRaoReport(const RaoReportInput &in) {
#ifdef KV_HAVE_XLSXWRITER
    lxw_workbook *wb = workbook_new(in.path.toUtf8().constData());
    if (!wb)
        return QStringLiteral("cannot create %1").arg(in.path);
    lxw_worksheet *ws = workbook_add_worksheet(wb, "RAO");
    lxw_format *bold = workbook_add_format(wb);
    format_set_bold(bold);
    // Writes one text cell in the UTF-8 the library expects; a null format leaves the default
    // look.
    const auto put = [&](int row, int col, const QString &text, lxw_format *f = nullptr) {
        worksheet_write_string(ws, lxw_row_t(row), lxw_col_t(col), text.toUtf8().constData(), f);
    };
    put(0, 0, QStringLiteral("Отчёт для РАО / RAO report"), bold);
    put(1, 0, QStringLiteral("Период / Period"));
    put(1, 1, QStringLiteral("%1, квартал %2").arg(in.year).arg(in.quarter));
    put(2, 0, QStringLiteral("Пользователь / User"));
    put(2, 1,
        in.fullName.isEmpty() ? in.login : QStringLiteral("%1 (%2)").arg(in.fullName, in.login));
    const QStringList headers = {QStringLiteral("№"),
                                 QStringLiteral("Дата / Date"),
                                 QStringLiteral("Каталожный номер / Track id"),
                                 QStringLiteral("Название / Title"),
                                 QStringLiteral("Правообладатель / Rights holder"),
                                 QStringLiteral("Хронометраж, с / Duration, s")};
    // Index 4 is the fifth row of the sheet, which leaves a blank one under the heading block.
    for (int c = 0; c < headers.size(); ++c)
        put(4, c, headers[c], bold);
    int row = 5;
    for (const RaoReportRow &r : in.rows) {
        // Numbers are written as numbers so the spreadsheet can sort and sum them. The first track
        // is at index 5, so 5 - 4 numbers it 1.
        worksheet_write_number(ws, lxw_row_t(row), 0, row - 4, nullptr);
        put(row, 1, r.exportedAt);
        worksheet_write_number(ws, lxw_row_t(row), 2, r.trackId, nullptr);
        put(row, 3, r.title);
        put(row, 4, r.library);
        // Milliseconds become seconds with the fraction kept: 185500 is written as 185.5.
        worksheet_write_number(ws, lxw_row_t(row), 5, double(r.durationMs) / 1000.0, nullptr);
        ++row;
    }
    worksheet_set_column(ws, 1, 1, 26, nullptr);
    worksheet_set_column(ws, 3, 4, 36, nullptr);
    // Closing writes the file and frees the workbook, so failures such as a path that can't be
    // written show up here, and wb must not be used afterwards.
    const lxw_error err = workbook_close(wb);
    if (err != LXW_NO_ERROR)
        return QString::fromUtf8(lxw_strerror(err));
    return {};
#else
    Q_UNUSED(in);
    return QStringLiteral("XLSX writing is not available in this build");
#endif
}
