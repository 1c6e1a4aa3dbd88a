#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

namespace services {

// Asks a service who a fresh access token belongs to: GET url with the token, JSON answer.
// Calls back once on the main thread with the answer, or an empty object on any failure.
// Refuses addresses that are neither https nor on this machine.
void fetchAccountJson(QObject *context, const QUrl &url, const QString &accessToken,
                      std::function<void(const QJsonObject &)> done);

} // namespace services
