#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

// Links in a notification's body: web addresses with a scheme, addresses starting with "www."
// and e-mail addresses, with the punctuation that closes a sentence left out of the link.
namespace notification_links {

struct Segment {
    QString text;
    bool isLink = false;
    friend bool operator==(const Segment &, const Segment &) = default;
};

// The body cut into plain and link pieces, in order; joined they give the body back.
QList<Segment> split(const QString &body);

// A matched link without the characters that end it but belong to the sentence: full stop,
// comma, semicolon, colon, "!", "?", "»", quotes, and a ")" when the rest holds no "(".
QString trimEnd(const QString &match);

// The address a click on `link` opens: an e-mail address gets "mailto:" in front, a "www."
// address "https://"; none when the result is not a valid address.
std::optional<QUrl> target(const QString &link);

} // namespace notification_links
