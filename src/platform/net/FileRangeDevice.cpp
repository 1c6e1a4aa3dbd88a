/*
 * Exposes bytes [offset, offset + length) of one file as a read-only QIODevice whose position 0 is
 * the window's start. open checks the window and seeks to it; seek and readData shift positions by
 * m_offset and stop reads at the window's end.
 */
#include "platform/net/FileRangeDevice.h"

namespace net {

FileRangeDevice::FileRangeDevice(const QString &path, qint64 offset, qint64 length, QObject *parent)
    : QIODevice(parent)
    , m_file(path)
    , m_offset(offset)
    , m_length(length)
{
}

bool FileRangeDevice::open(OpenMode mode)
{
    if ((mode & WriteOnly) || !m_file.open(QIODevice::ReadOnly)) {
        setErrorString(m_file.errorString());
        return false;
    }
    // A negative length means up to the end of the file: size 1000 and offset 200 give 800.
    if (m_length < 0)
        m_length = m_file.size() - m_offset;
    if (m_offset < 0 || m_length < 0 || m_offset + m_length > m_file.size() || !m_file.seek(m_offset)) {
        setErrorString(QStringLiteral("the file is shorter than expected"));
        m_file.close();
        return false;
    }
    // Unbuffered keeps pos() equal to the bytes taken from m_file, which readData relies on to
    // find what is left.
    return QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

void FileRangeDevice::close()
{
    QIODevice::close();
    m_file.close();
}

bool FileRangeDevice::seek(qint64 pos)
{
    if (pos < 0 || pos > m_length || !m_file.seek(m_offset + pos))
        return false;
    return QIODevice::seek(pos);
}

qint64 FileRangeDevice::readData(char *data, qint64 maxSize)
{
    const qint64 left = m_length - pos();
    if (left <= 0)
        return 0;
    return m_file.read(data, std::min(maxSize, left));
}

} // namespace net
