#include "audio/AudioTrimmerViewController.h"

#include "shared/PlaceholderView.h"

AudioTrimmerViewController::AudioTrimmerViewController(QObject *parent) : ui::ViewController(parent)
{
    setTitle(QStringLiteral("Trim"));
}

AudioTrimmerViewController *AudioTrimmerViewController::presentAudioTrimmerController(
    ui::ViewController *presenter, const QUrl &strUrl, const QVariantMap &dicGetData,
    const QString &getFfName, const QString &getCurrentPath, std::function<void()> completion)
{
    auto *trimmer = new AudioTrimmerViewController;
    trimmer->m_strUrl = strUrl;
    trimmer->m_dicGetData = dicGetData;
    trimmer->m_getFfName = getFfName;
    trimmer->m_getCurrentPath = getCurrentPath;
    trimmer->setModalPresentationStyle(ui::ViewController::ModalPresentationStyle::FormSheet);
    presenter->presentViewController(trimmer, true, std::move(completion));
    return trimmer;
}

void AudioTrimmerViewController::loadView()
{
    setView(makePlaceholderView(this, m_getFfName));
}
