#pragma once

#include <QDateTime>
#include <QString>

namespace foundation {

// Date formatting with ICU patterns ("dd MMM,yyyy | hh:mm a") in the environment's locale,
// calendar and time zone, as the platform's date formatter does by default.
class DateFormatter {
public:
    explicit DateFormatter(const QString &pattern);
    QString stringFromDate(const QDateTime &date) const;
    QString pattern() const { return m_pattern; }

private:
    QString m_pattern;
};

// Locale-aware comparison as a file browser shows names: case-insensitive, digits as numbers.
int localizedStandardCompare(const QString &a, const QString &b);

} // namespace foundation
