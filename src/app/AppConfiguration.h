#pragma once

#include <QString>

// The application's configuration file, "murmelo.conf" (INI) in the environment's config
// folder: client keys of the cloud services and the iCloud container folder. Values are never
// logged. A missing file or key reads as empty.
class AppConfiguration {
public:
    AppConfiguration() = delete;

    static QString value(const QString &key);

    // Keys.
    static inline const QString DropboxAppKey = QStringLiteral("dropbox/app_key");
    static inline const QString BoxClientId = QStringLiteral("box/client_id");
    static inline const QString BoxClientSecret = QStringLiteral("box/client_secret");
    static inline const QString SugarSyncApplicationId = QStringLiteral("sugarsync/application_id");
    static inline const QString SugarSyncAccessKeyId = QStringLiteral("sugarsync/access_key_id");
    static inline const QString SugarSyncPrivateAccessKey = QStringLiteral("sugarsync/private_access_key");
    static inline const QString ICloudContainerFolder = QStringLiteral("icloud/container_folder");

    // Puts the configured container folder into the current environment (a leading "~/" is
    // the home folder). Leaves it alone when none is configured.
    static void applyContainerFolder();

    // Lets the cloud clients read their keys and addresses from this file (the environment's
    // services::ServiceConfiguration).
    static void installServiceConfiguration();
};
