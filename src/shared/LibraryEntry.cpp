/*
 * Builds folder and file entries through two factories and turns their fields into display texts
 * and a key-value record. value is the single place that maps a key to a field. record passes the
 * seven keys through it and keeps only valid answers, so a folder's record has no file keys and a
 * file's record has no count.
 */
#include "shared/LibraryEntry.h"

#include <cmath>

namespace {
constexpr double kBytesPerMegabyte = 1048576.0;
} // namespace

LibraryEntry LibraryEntry::folder(const QString &name, qint64 bytes, const QDateTime &modified, qint64 count)
{
    LibraryEntry e;
    e.m_name = name;
    e.m_folder = true;
    e.m_bytes = bytes;
    e.m_modified = modified;
    e.m_count = count;
    return e;
}

LibraryEntry LibraryEntry::file(const QString &name, qint64 bytes, const QDateTime &modified, const QString &extension,
                                double durationSeconds)
{
    LibraryEntry e;
    e.m_name = name;
    e.m_bytes = bytes;
    e.m_modified = modified;
    e.m_extension = extension;
    e.m_duration = durationSeconds;
    return e;
}

double LibraryEntry::megabytes() const
{
    // Binary megabytes: 1572864 bytes give 1.5.
    return m_bytes / kBytesPerMegabyte;
}

QString LibraryEntry::sizeText() const
{
    return sizeText(megabytes());
}

QString LibraryEntry::durationText() const
{
    return m_durationPending ? QString() : durationText(m_duration);
}

QVariant LibraryEntry::value(const QString &key) const
{
    if (key == kFileName)
        return m_name;
    if (key == kSize)
        return megabytesText(megabytes());
    if (key == kModDate)
        return m_modified;
    // After the three keys every entry shares, a folder answers only count; every other key gives
    // an invalid QVariant.
    if (m_folder)
        return key == kCount ? QVariant(QString::number(m_count)) : QVariant();
    if (key == kFileSize)
        return sizeText();
    if (key == kExtension)
        return m_extension;
    if (key == kDuration)
        return durationText();
    return QVariant();
}

QVariantMap LibraryEntry::record() const
{
    QVariantMap map;
    for (const QString *key : {&kFileName, &kSize, &kModDate, &kCount, &kFileSize, &kExtension, &kDuration}) {
        const QVariant v = value(*key);
        if (v.isValid())
            map.insert(*key, v);
    }
    return map;
}

QString LibraryEntry::megabytesText(double megabytes)
{
    return QString::asprintf("%f", megabytes);
}

QString LibraryEntry::sizeText(double megabytes)
{
    if (megabytes >= 1.0)
        return QString::asprintf("%0.1f MB", megabytes);
    // Below 1 MB the size is shown in KB: 0.9 MB gives "922 KB" (0.9 * 1024 = 921.6, rounded).
    return QString::asprintf("%0.0f KB", megabytes * 1024);
}

QString LibraryEntry::durationText(double seconds)
{
    // Negative, zero, NaN or infinite seconds become 0. Otherwise the value is truncated: 61.9
    // prints "01:01", and 3600 prints "60:00" because minutes are not capped.
    const qint64 whole = seconds > 0 && std::isfinite(seconds) ? qint64(seconds) : 0;
    return QString::asprintf("%02lld:%02lld", whole / 60, whole % 60);
}
