#include "platform/services/SugarSyncClient.h"

namespace services {

SugarSyncClient::SugarSyncClient(const QString &applicationId, const QString &accessKeyId,
                                 const QString &privateAccessKey, const QString &userAgent)
    : m_applicationId(applicationId.trimmed())
    , m_accessKeyId(accessKeyId.trimmed())
    , m_privateAccessKey(privateAccessKey.trimmed())
    , m_userAgent(userAgent)
{
}

} // namespace services
