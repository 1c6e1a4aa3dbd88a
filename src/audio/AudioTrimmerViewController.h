#pragma once

#include "platform/ui/navigation/ViewController.h"

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>

// The trim screen for one recording.
class AudioTrimmerViewController : public ui::ViewController {
    Q_OBJECT
public:
    explicit AudioTrimmerViewController(QObject *parent = nullptr);

    // Presents the trim screen over presenter for the file at strUrl; the trimmed copy goes to
    // getCurrentPath. completion runs once the screen is up.
    static AudioTrimmerViewController *presentAudioTrimmerController(
        ui::ViewController *presenter, const QUrl &strUrl, const QVariantMap &dicGetData,
        const QString &getFfName, const QString &getCurrentPath, std::function<void()> completion);

    QUrl strUrl() const { return m_strUrl; }
    QVariantMap dicGetData() const { return m_dicGetData; }
    QString getFfName() const { return m_getFfName; }
    QString getCurrentPath() const { return m_getCurrentPath; }

protected:
    void loadView() override;

private:
    QUrl m_strUrl;
    QVariantMap m_dicGetData;
    QString m_getFfName;
    QString m_getCurrentPath;
};
