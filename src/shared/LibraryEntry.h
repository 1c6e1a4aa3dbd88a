#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// One folder or file of a listing, decoded once: what the lists show and sort by. value() and
// record() give the entry under the keys of the entry record ("filename", "size", "moddate",
// "count", "filesize", "extension", "duration") for code that speaks in those keys.
class LibraryEntry {
public:
    // Record keys.
    static inline const QString kFileName = QStringLiteral("filename");   // last path component
    static inline const QString kSize = QStringLiteral("size");           // megabytes, "%f"
    static inline const QString kModDate = QStringLiteral("moddate");     // QDateTime (invalid when unreadable)
    static inline const QString kCount = QStringLiteral("count");         // folders only, names inside
    static inline const QString kFileSize = QStringLiteral("filesize");   // files only: "1.0 MB", "922 KB"
    static inline const QString kExtension = QStringLiteral("extension"); // files only, case kept
    static inline const QString kDuration = QStringLiteral("duration");   // files only: "01:01"

    static LibraryEntry folder(const QString &name, qint64 bytes, const QDateTime &modified, qint64 count);
    static LibraryEntry file(const QString &name, qint64 bytes, const QDateTime &modified, const QString &extension,
                             double durationSeconds);

    bool isNull() const { return m_name.isEmpty(); }
    bool isFolder() const { return m_folder; }
    QString name() const { return m_name; }
    qint64 bytes() const { return m_bytes; }
    double megabytes() const;
    QDateTime modified() const { return m_modified; }
    qint64 count() const { return m_count; }              // folders
    QString extension() const { return m_extension; }     // files
    double durationSeconds() const { return m_duration; } // files; 0 when unknown
    // Files whose length is still being found (durationText() is empty meanwhile).
    bool isDurationPending() const { return m_durationPending; }
    void setDurationPending() { m_durationPending = true; }
    void setDurationSeconds(double seconds)
    {
        m_duration = seconds;
        m_durationPending = false;
    }

    QString sizeText() const;     // "%0.1f MB" from 1 MB, else "%0.0f KB"
    QString durationText() const; // "%02d:%02d", minutes uncapped; empty while pending

    // The value under a record key; an invalid QVariant for a key this kind of entry lacks.
    QVariant value(const QString &key) const;
    bool contains(const QString &key) const { return value(key).isValid(); }
    QVariantMap record() const;

    // Texts of the record.
    static QString sizeText(double megabytes);
    static QString durationText(double seconds); // <= 0 or not finite: "00:00"
    static QString megabytesText(double megabytes);

private:
    QString m_name;
    bool m_folder = false;
    qint64 m_bytes = 0;
    QDateTime m_modified;
    qint64 m_count = 0;
    QString m_extension;
    double m_duration = 0;
    bool m_durationPending = false;
};
