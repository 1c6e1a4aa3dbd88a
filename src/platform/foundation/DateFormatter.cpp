/*
 * Formats dates with ICU patterns and compares strings in display order, both reading the locale
 * from Environment::current() on every call. DateFormatter keeps only its pattern. stringFromDate
 * builds a new ICU formatter each time, so a locale or zone installed later applies on the next
 * call. localizedStandardCompare uses a per-thread ICU collator cached by locale id, and falls
 * back to naturalCompare when no collator can be made. Both paths end in a plain code-unit
 * compare, so strings that differ only in case still get a strict order.
 */
#include "platform/foundation/DateFormatter.h"

#include "platform/foundation/Environment.h"

#include <unicode/coll.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace foundation {

namespace {

// Hands the QString's UTF-16 code units to ICU, which also uses 16-bit units, so no transcoding is
// involved.
icu::UnicodeString toIcu(const QString &s)
{
    return icu::UnicodeString(reinterpret_cast<const UChar *>(s.utf16()), int32_t(s.size()));
}

QString fromIcu(const icu::UnicodeString &s)
{
    return QString(reinterpret_cast<const QChar *>(s.getBuffer()), s.length());
}

// Case-insensitive compare that reads runs of digits as numbers.
int naturalCompare(const QString &a, const QString &b)
{
    // i and j advance separately because a digit run can have a different length in each string,
    // as in "a007" against "a7".
    int i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            int si = i, sj = j;
            // Leading zeros are skipped, so "007" and "7" compare as the same number; such ties
            // return 0 and are left to the caller's code-unit compare.
            while (si < a.size() && a[si] == u'0')
                ++si;
            while (sj < b.size() && b[sj] == u'0')
                ++sj;
            int ei = si, ej = sj;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            // Once leading zeros are gone, the longer run is the bigger number: "file9" against
            // "file10" compares a run of length 1 with one of length 2 and returns -1.
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            const int c = QStringView(a).mid(si, ei - si).compare(QStringView(b).mid(sj, ej - sj));
            if (c)
                return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        // Case folding per character makes "Readme" and "README" compare equal here.
        const QString ca = a[i].toCaseFolded(), cb = b[j].toCaseFolded();
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    // When one string runs out first, the shorter one sorts first.
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

// Holds the last collator built on this thread and its locale. failed records that ICU gave no
// collator for that locale, so a bad id is not retried on every compare.
struct CachedCollator {
    QString locale;
    std::unique_ptr<icu::Collator> collator;
    bool failed = false;
};

icu::Collator *collatorFor(const QString &localeId)
{
    // thread_local gives each thread its own collator, so no lock is needed; a returned pointer
    // stays valid only until a call on the same thread with another locale id.
    thread_local CachedCollator cache;
    if (cache.locale == localeId && (cache.collator || cache.failed))
        return cache.collator.get();
    cache.locale = localeId;
    cache.failed = false;
    UErrorCode status = U_ZERO_ERROR;
    cache.collator.reset(icu::Collator::createInstance(icu::Locale(localeId.toUtf8().constData()), status));
    if (U_SUCCESS(status) && cache.collator) {
        // Numeric collation orders digit runs by value, and SECONDARY strength ignores case but
        // keeps accent differences.
        cache.collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        cache.collator->setStrength(icu::Collator::SECONDARY);
    }
    // status also carries failures from setAttribute, so any error discards the collator.
    if (U_FAILURE(status) || !cache.collator) {
        cache.collator.reset();
        cache.failed = true;
    }
    return cache.collator.get();
}

} // namespace

DateFormatter::DateFormatter(const QString &pattern)
    : m_pattern(pattern)
{
}

QString DateFormatter::stringFromDate(const QDateTime &date) const
{
    // An invalid date, like a pattern ICU rejects, gives an empty string.
    if (!date.isValid())
        return QString();
    const Environment &env = Environment::current();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(env.effectiveLocaleId().toUtf8().constData());
    icu::SimpleDateFormat fmt(toIcu(m_pattern), locale, status);
    if (U_FAILURE(status))
        return QString();
    // An empty zone id leaves the formatter on ICU's default zone.
    const QByteArray zoneId = env.timeZone().id();
    if (!zoneId.isEmpty())
        fmt.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId.constData())));
    icu::UnicodeString out;
    // UDate counts milliseconds since the epoch, the same unit toMSecsSinceEpoch returns, so the
    // instant does not depend on the QDateTime's own zone.
    fmt.format(UDate(date.toMSecsSinceEpoch()), out);
    return fromIcu(out);
}

int localizedStandardCompare(const QString &a, const QString &b)
{
    if (icu::Collator *c = collatorFor(Environment::current().effectiveLocaleId())) {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult r = c->compare(toIcu(a), toIcu(b), status);
        if (U_SUCCESS(status)) {
            if (r != UCOL_EQUAL)
                return r == UCOL_LESS ? -1 : 1;
            // Equal but for case: still give a stable order.
            const int t = a.compare(b);
            return t == 0 ? 0 : (t < 0 ? -1 : 1);
        }
    }
    // Without a collator, naturalCompare gives a similar case-insensitive, number-aware order.
    const int n = naturalCompare(a, b);
    if (n)
        return n;
    const int t = a.compare(b);
    return t == 0 ? 0 : (t < 0 ? -1 : 1);
}

} // namespace foundation
