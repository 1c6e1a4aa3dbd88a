/*
 * Converts token-endpoint answers and stored JSON into OAuthCredential and back. fromObject,
 * shared by both parsers, takes the known fields out of its own copy and leaves the rest in extra.
 * fromTokenResponse also turns the relative expires_in into an absolute time.
 */
#include "platform/net/OAuthCredential.h"

#include <QJsonDocument>

namespace net {

bool OAuthCredential::expiresWithin(qint64 seconds, const QDateTime &now) const
{
    // secsTo turns negative once the expiry has passed, so an expired token counts too: expiry 60
    // s ahead with seconds 300 gives true.
    return expiresAt.isValid() && now.secsTo(expiresAt) <= seconds;
}

QByteArray OAuthCredential::toJson() const
{
    // Starting from extra lets the named fields overwrite any same-named keys kept there.
    QJsonObject o = extra;
    o.insert(QStringLiteral("access_token"), accessToken);
    if (!refreshToken.isEmpty())
        o.insert(QStringLiteral("refresh_token"), refreshToken);
    if (!tokenType.isEmpty())
        o.insert(QStringLiteral("token_type"), tokenType);
    if (!scope.isEmpty())
        o.insert(QStringLiteral("scope"), scope);
    if (expiresAt.isValid())
        o.insert(QStringLiteral("expires_at"), expiresAt.toUTC().toString(Qt::ISODate));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

namespace {
OAuthCredential fromObject(QJsonObject o)
{
    OAuthCredential c;
    c.accessToken = o.take(QStringLiteral("access_token")).toString();
    c.refreshToken = o.take(QStringLiteral("refresh_token")).toString();
    c.tokenType = o.take(QStringLiteral("token_type")).toString();
    c.scope = o.take(QStringLiteral("scope")).toString();
    const QString expires = o.take(QStringLiteral("expires_at")).toString();
    if (!expires.isEmpty())
        c.expiresAt = QDateTime::fromString(expires, Qt::ISODate);
    // expires_in is relative to when it was sent, so it is dropped rather than stored in extra.
    o.remove(QStringLiteral("expires_in"));
    c.extra = o;
    return c;
}
} // namespace

OAuthCredential OAuthCredential::fromJson(const QByteArray &json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject())
        return {};
    return fromObject(doc.object());
}

OAuthCredential OAuthCredential::fromTokenResponse(const QJsonObject &answer, const QDateTime &now)
{
    OAuthCredential c = fromObject(answer);
    const QJsonValue expiresIn = answer.value(QStringLiteral("expires_in"));
    // Either form works: "3600" or 3600 both give an expiry 3600 s after now. A missing field
    // gives -1, so any expires_at already parsed is kept.
    const qint64 seconds = expiresIn.isString() ? expiresIn.toString().toLongLong() : qint64(expiresIn.toDouble(-1));
    if (seconds > 0)
        c.expiresAt = now.toUTC().addSecs(seconds);
    return c;
}

} // namespace net
