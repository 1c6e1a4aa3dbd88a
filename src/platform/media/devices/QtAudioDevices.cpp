/*
 * Lists Qt's input or output audio devices and finds one by the UTF-8 form of its id.
 */
#include "platform/media/devices/QtAudioDevices.h"

#include <QMediaDevices>

namespace media::qtaudio {

QList<QAudioDevice> devices(QAudioDevice::Mode mode)
{
    return mode == QAudioDevice::Input ? QMediaDevices::audioInputs() : QMediaDevices::audioOutputs();
}

QStringList deviceIds(QAudioDevice::Mode mode)
{
    QStringList ids;
    for (const QAudioDevice &d : devices(mode))
        ids << QString::fromUtf8(d.id());
    return ids;
}

QAudioDevice findDevice(QAudioDevice::Mode mode, const QString &id)
{
    // An empty id means the system's default device for that direction.
    if (id.isEmpty())
        return mode == QAudioDevice::Input ? QMediaDevices::defaultAudioInput() : QMediaDevices::defaultAudioOutput();
    for (const QAudioDevice &d : devices(mode))
        if (QString::fromUtf8(d.id()) == id)
            return d;
    // A default-constructed QAudioDevice is returned when no device has that id.
    return QAudioDevice();
}

} // namespace media::qtaudio
