#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <functional>

// Reports of the iCloud component. Every operation is optional: the defaults do nothing.
class iCloudDelegate {
public:
    virtual ~iCloudDelegate() = default;

    virtual void iCloudAvailabilityDidChangeToState(bool available, const QVariant &ubiquityToken,
                                                    const QUrl &ubiquityContainer) {}
    virtual void iCloudDidFinishInitializingWitUbiquityToken(const QVariant &ubiquityToken,
                                                             const QUrl &ubiquityContainer) {}
    // Empty means every extension ("*").
    virtual QString iCloudQueryLimitedToFileExtension() { return QString(); }
    virtual void iCloudFileUpdateDidBegin() {}
    virtual void iCloudFileUpdateDidEnd() {}
    virtual void iCloudFilesDidChange(const QList<QUrl> &files, const QStringList &fileNames) {}
};

// The one access point to the iCloud container: a folder named in the configuration
// (Environment::containerDir). Without one there is no container.
class iCloud : public QObject {
    Q_OBJECT
public:
    using SaveCompletion = std::function<void(bool ok)>;

    static iCloud *sharedCloud();

    void setDelegate(iCloudDelegate *delegate) { m_delegate = delegate; }
    iCloudDelegate *delegate() const { return m_delegate; }
    void setVerboseLogging(bool on) { m_verboseLogging = on; }
    bool verboseLogging() const { return m_verboseLogging; }

    // Current folder below the container's "Documents" ("" is "Documents" itself).
    void setICloudPath(const QString &path) { m_iCloudFilePath = path; }
    void setICloudFilePath(const QString &path) { m_iCloudFilePath = path; }
    QString ICloudFilePath() const { return m_iCloudFilePath; }

    // True when the configuration names a container folder that exists.
    static bool hasContainer();
    QUrl ubiquitousContainerURL() const;

    void setupNimbrelWithUbiquityContainer(const QString &containerId = QString());
    // Files and folders directly inside the current folder.
    QList<QUrl> listCloudFiles();
    void saveAndCloseDocumentWithName(const QString &name, const QByteArray &content, bool isDirectory,
                                      SaveCompletion completion = nullptr);

private:
    explicit iCloud(QObject *parent = nullptr) : QObject(parent) {}

    iCloudDelegate *m_delegate = nullptr;
    bool m_verboseLogging = false;
    QString m_iCloudFilePath;
};
