#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace net {

// What a token endpoint gave: kept only in the keychain, as toJson().
struct OAuthCredential {
    QString accessToken;
    QString refreshToken;
    QString tokenType;
    QString scope;
    QDateTime expiresAt; // UTC; invalid when the server named no lifetime
    QJsonObject extra;   // the answer's other fields (account ids)

    bool isValid() const { return !accessToken.isEmpty(); }
    // True when the token ends within `seconds` of now (never for an unknown lifetime).
    bool expiresWithin(qint64 seconds, const QDateTime &now) const;

    QByteArray toJson() const;
    // An invalid credential for anything that is not one.
    static OAuthCredential fromJson(const QByteArray &json);
    // From a token endpoint's answer; `now` dates expires_in.
    static OAuthCredential fromTokenResponse(const QJsonObject &answer, const QDateTime &now);
};

} // namespace net
