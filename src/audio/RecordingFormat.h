#pragma once

#include "settings/SettingsModel.h"

#include <QString>
#include <QVariantMap>

// Name and format of a new take, from the settings as stored at the moment of the call.
class RecordingFormat {
public:
    // Reads "AudioSegmentCount" and "AudioFileType" now.
    static RecordingFormat current();

    // MP3 capture exactly when "AudioSegmentCount" is "1"; otherwise the platform recorder.
    bool isMp3Mode() const { return m_mp3; }
    // "mp3" in MP3 mode, else "AudioFileType" as stored ("m4a" when none is stored).
    QString extension() const { return m_extension; }
    // Four-character format identifier for the platform recorder (0 in MP3 mode).
    quint32 formatID() const { return m_formatID; }
    // takeName + "." + extension.
    QString fileName(const QString &takeName) const;

    // Date name of a new take (Utility::getAudioName()).
    static QString audioName();

    // Identifier chosen from an "AudioFileType" value by exact match.
    static quint32 formatIDForFileType(const QString &audioFileType);

    // The platform recorder's settings dictionary, built afresh from "AudioFileType" and
    // "AudioQualityType" as stored now.
    static QVariantMap settingsDictionary();
    static QVariantMap settingsDictionary(const QString &audioFileType, SettingsModel::Quality quality);

    // The start of a platform-recorder take: the session category play-and-record with
    // default-to-speaker (a failure is ignored), then the settings dictionary.
    static QVariantMap prepareRecorderTake();

    // MP3 encoder quality index from "AudioQualityTypeIndex": "0" -> 0, "1" -> 1, else 2.
    static int mp3QualityIndex();

    // Audio session of the MP3 capture: set up once, then active with the record category.
    static void initializeSession();
    static void activateRecordSession();

private:
    bool m_mp3 = false;
    QString m_extension;
    quint32 m_formatID = 0;
};
