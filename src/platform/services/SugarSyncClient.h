#pragma once

#include <QString>

namespace services {

// The SugarSync client made at launch with the application's credentials.
class SugarSyncClient {
public:
    SugarSyncClient(const QString &applicationId, const QString &accessKeyId,
                    const QString &privateAccessKey, const QString &userAgent);

    QString applicationId() const { return m_applicationId; }
    QString accessKeyId() const { return m_accessKeyId; }
    QString privateAccessKey() const { return m_privateAccessKey; }
    QString userAgent() const { return m_userAgent; }
    bool isConfigured() const
    {
        return !m_applicationId.isEmpty() && !m_accessKeyId.isEmpty() && !m_privateAccessKey.isEmpty();
    }

private:
    QString m_applicationId;
    QString m_accessKeyId;
    QString m_privateAccessKey;
    QString m_userAgent;
};

} // namespace services
