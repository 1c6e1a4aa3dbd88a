#pragma once

#include <QHash>
#include <QString>
#include <QUrl>

#include <memory>

namespace services {

// Registration values (client ids and secrets) and service addresses, as the application's
// configuration gives them. An Environment backend the app installs; with none installed
// every value is empty. Values are never logged.
class ServiceConfiguration {
public:
    virtual ~ServiceConfiguration() = default;
    virtual QString value(const QString &key) const = 0;

    // value(key) as an address, or fallback when the key is empty.
    QUrl url(const QString &key, const QString &fallback) const;

    static std::shared_ptr<ServiceConfiguration> current();
};

// Fixed values, for tests and benchmarks.
class MapServiceConfiguration : public ServiceConfiguration {
public:
    MapServiceConfiguration() = default;
    explicit MapServiceConfiguration(QHash<QString, QString> values)
        : m_values(std::move(values))
    {
    }
    QString value(const QString &key) const override { return m_values.value(key); }
    void set(const QString &key, const QString &value) { m_values.insert(key, value); }

private:
    QHash<QString, QString> m_values;
};

// Keys.
namespace config {
inline const QString DropboxAppKey = QStringLiteral("dropbox/app_key");
inline const QString DropboxAppSecret = QStringLiteral("dropbox/app_secret");     // optional
inline const QString DropboxApiBase = QStringLiteral("dropbox/api_base");         // https://api.dropboxapi.com
inline const QString DropboxContentBase = QStringLiteral("dropbox/content_base"); // https://content.dropboxapi.com
inline const QString DropboxAuthorizeUrl = QStringLiteral("dropbox/authorize_url");
inline const QString DropboxTokenUrl = QStringLiteral("dropbox/token_url");
inline const QString BoxClientId = QStringLiteral("box/client_id");
inline const QString BoxClientSecret = QStringLiteral("box/client_secret");
inline const QString BoxAuthorizeUrl = QStringLiteral("box/authorize_url");
inline const QString BoxTokenUrl = QStringLiteral("box/token_url");
inline const QString BoxRevokeUrl = QStringLiteral("box/revoke_url");
inline const QString BoxApiBase = QStringLiteral("box/api_base");       // https://api.box.com
inline const QString BoxUploadBase = QStringLiteral("box/upload_base"); // https://upload.box.com/api
inline const QString GoogleClientId = QStringLiteral("google/client_id");
inline const QString GoogleClientSecret = QStringLiteral("google/client_secret");
inline const QString GoogleAuthorizeUrl = QStringLiteral("google/authorize_url");
inline const QString GoogleTokenUrl = QStringLiteral("google/token_url");
inline const QString GoogleRevokeUrl = QStringLiteral("google/revoke_url");
inline const QString GoogleUserInfoUrl = QStringLiteral("google/userinfo_url");
inline const QString OneDriveClientId = QStringLiteral("onedrive/client_id");
inline const QString OneDriveScope = QStringLiteral("onedrive/scope"); // "Files.ReadWrite offline_access"
inline const QString OneDriveAuthorizeUrl = QStringLiteral("onedrive/authorize_url");
inline const QString OneDriveTokenUrl = QStringLiteral("onedrive/token_url");
inline const QString OneDriveApiBase = QStringLiteral("onedrive/api_base"); // https://graph.microsoft.com
inline const QString SugarSyncApplicationId = QStringLiteral("sugarsync/application_id");
inline const QString SugarSyncAccessKeyId = QStringLiteral("sugarsync/access_key_id");
inline const QString SugarSyncPrivateAccessKey = QStringLiteral("sugarsync/private_access_key");
inline const QString SugarSyncApiBase = QStringLiteral("sugarsync/api_base"); // https://api.sugarsync.com
inline const QString GoogleApiBase = QStringLiteral("google/api_base");       // https://www.googleapis.com
inline const QString GoogleUploadBase = QStringLiteral("google/upload_base"); // the api base when empty
} // namespace config

} // namespace services
