#pragma once

#include <QAudioDevice>
#include <QString>
#include <QStringList>

namespace media {

// The system's audio devices of one direction, through Qt Multimedia. A device id is the
// UTF-8 of QAudioDevice::id().
namespace qtaudio {

QList<QAudioDevice> devices(QAudioDevice::Mode mode);
QStringList deviceIds(QAudioDevice::Mode mode);
// The device of that id; an empty id gives the default one. Null when there is none.
QAudioDevice findDevice(QAudioDevice::Mode mode, const QString &id);

} // namespace qtaudio
} // namespace media
