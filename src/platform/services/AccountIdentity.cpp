/*
 * Performs one GET with a bearer token and hands the parsed JSON object to done. A refused URL
 * gets an empty answer on the next event loop turn through a zero timer on context, so done does
 * not run inside the call. A fresh QNetworkAccessManager parented to context carries the request,
 * and it is deleted along with the reply once the reply finishes.
 */
#include "platform/services/AccountIdentity.h"

#include "platform/net/UrlPolicy.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

namespace services {

void fetchAccountJson(QObject *context, const QUrl &url, const QString &accessToken,
                      std::function<void(const QJsonObject &)> done)
{
    if (!net::isAllowedServiceUrl(url)) {
        QTimer::singleShot(0, context, [done] { done({}); });
        return;
    }
    auto *nam = new QNetworkAccessManager(context);
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + accessToken.toUtf8());
    request.setRawHeader("Accept", "application/json");
    // With manual redirects the token is not sent to a host a redirect names; a 3xx status then
    // yields an empty answer.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(30000);
    QNetworkReply *reply = nam->get(request);
    QObject::connect(reply, &QNetworkReply::finished, nam, [nam, reply, done] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Only a 200 is parsed, and at most 1 MiB (1 << 20 bytes) is read; invalid JSON or a
        // non-object body gives an empty object.
        const QJsonObject answer = status == 200 ? QJsonDocument::fromJson(reply->read(1 << 20)).object() : QJsonObject();
        reply->deleteLater();
        nam->deleteLater();
        done(answer);
    });
}

} // namespace services
