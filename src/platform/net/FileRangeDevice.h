#pragma once

#include <QFile>
#include <QIODevice>

namespace net {

// A read-only window [offset, offset + length) of a file, as a random-access device, so an
// upload or one chunk of it streams from disk.
class FileRangeDevice : public QIODevice {
public:
    FileRangeDevice(const QString &path, qint64 offset, qint64 length, QObject *parent = nullptr);

    // Opens the file; false (errorString() says why) when it cannot be read or is shorter
    // than the window.
    bool open(OpenMode mode) override;
    void close() override;
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_length; }
    bool seek(qint64 pos) override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QFile m_file;
    qint64 m_offset;
    qint64 m_length;
};

} // namespace net
