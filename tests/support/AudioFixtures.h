#pragma once

// Test audio, made once here for every test: PCM and WAV files written directly, files made and
// read back with the ffmpeg and ffprobe command lines, and the named fixture files.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

namespace testsupport {

// Signed 16-bit mono PCM of a sine.
QByteArray sinePcm(qint64 samples, double frequency = 440, double amplitude = 12000, int sampleRate = 16000);

// A canonical PCM WAV file holding interleaved samples of the given width (8 bits unsigned,
// 16 bits signed little-endian).
bool writeWav(const QString &path, const QByteArray &samples, int sampleRate = 16000, int channels = 1, int bits = 16);
// A PCM WAV of a sine at amplitude (0..1 of full scale) on every channel.
bool writeSineWav(const QString &path, int rate, int channels, double seconds, double amplitude = 0.5,
                  double frequency = 440.0, int bits = 16);

// Runs a command line tool; false, with a test failure naming the call and its error output,
// when it fails. out gets its standard output.
bool runTool(const QString &program, const QStringList &args, QByteArray *out = nullptr, int timeoutMs = 120000);

// Writes the audio of an aevalsrc expression (of t, in -1..1) with the given encoder options.
bool makeAudio(const QString &path, const QString &expression, double seconds, int rate, int channels,
               const QStringList &encoder);

// The file decoded to signed 16-bit mono PCM at sampleRate; empty when it cannot be decoded.
QByteArray decodeToPcm(const QString &path, int sampleRate = 16000);

// Properties of the first audio stream as ffprobe reports them ("codec_name", "sample_rate", ...).
QMap<QString, QString> probeStream(const QString &path);

struct StreamFacts {
    QString codec;
    int sampleRate = 0;
    int channels = 0;
    double duration = 0; // seconds, from decoding every packet
    qint64 samples = 0;  // decoded samples per channel
};
// Facts of the first audio stream, the duration measured by decoding.
StreamFacts probe(const QString &path);

// A named fixture file, made on first use in a folder that lasts the test run:
//   "take.wav" 3 s, "take.m4a" 2 s (AAC), "take.mp3" 1 s: a 440 Hz tone at 8 kHz, mono;
//   "tone-16k-mono.wav" 2 s of 440 Hz, 16 kHz 16-bit mono.
// An unknown name fails the test and answers an empty string.
QString fixture(const QString &name);

} // namespace testsupport
