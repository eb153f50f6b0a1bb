/*
 * Cuts a text with one pattern into alternating plain and link pieces, and turns a link text into
 * a URL. Each match in split passes through trimEnd, and what that takes off goes back into the
 * plain text, so no character is lost. target works on its own, on one link text at a time, and no
 * state is kept between calls.
 */
#include "feature/presentation/widgets/notifications/notification_links.h"

#include <QRegularExpression>

namespace notification_links {

QString trimEnd(const QString &match) {
    static const QString closers = QStringLiteral(".,;:!?»\"'");
    QString link = match;
    while (!link.isEmpty()) {
        const QChar last = link.back();
        const bool unmatchedParen =
            last == QLatin1Char(')') && !link.chopped(1).contains(QLatin1Char('('));
        if (!closers.contains(last) && !unmatchedParen)
            break;
        link.chop(1);
    }
    return link;
}

QList<Segment> split(const QString &body) {
    static const QRegularExpression pattern(
        QStringLiteral("(https?://[^\\s<>\"]+)|(www\\.[^\\s<>\"]+)|([\\w.+-]+@[\\w-]+\\.[\\w.-]+)"),
        QRegularExpression::CaseInsensitiveOption);
    QList<Segment> segments;
    const auto plain = [&segments](const QString &text) {
        if (text.isEmpty())
            return;
        if (!segments.isEmpty() && !segments.back().isLink)
            segments.back().text += text;
        else
            segments.append({text, false});
    };
    qsizetype at = 0;
    for (auto it = pattern.globalMatch(body); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        plain(body.mid(at, match.capturedStart() - at));
        const QString whole = match.captured(0);
        const QString link = trimEnd(whole);
        if (link.isEmpty()) {
            plain(whole);
        } else {
            segments.append({link, true});
            plain(whole.mid(link.size()));
        }
        at = match.capturedEnd();
    }
    plain(body.mid(at));
    return segments;
}

std::optional<QUrl> target(const QString &link) {
    QString address = link;
    const bool web = link.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
                     link.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) ||
                     link.startsWith(QLatin1String("www."), Qt::CaseInsensitive);
    // A web address may carry an "@" of its own (user info, a path); only a bare address is
    // mail.
    if (!web && link.contains(QLatin1Char('@')) &&
        !link.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        address = QStringLiteral("mailto:") + link;
    else if (link.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
        address = QStringLiteral("https://") + link;
    // Strict parsing refuses malformed text instead of repairing it, and a text without a scheme
    // gives no URL.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace notification_links
