/*
 * Keeps a typed key-value store in memory and saves it as a JSON object of {"type","value"}
 * entries: encode writes them and decode reads them, falling back to plain for untyped JSON. The
 * constructor loads the file; a file that is lossy or will not parse is copied aside, and one that
 * will not parse at all is replaced from the .bak backup. Setters update m_values under m_mutex
 * and call changed(), which queues one main-thread save for the shared store. synchronizeLocked
 * writes through QSaveFile and links the old file to the backup just before commit. Failures go to
 * noteProblemLocked, which posts each problem kind once.
 */
#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSaveFile>

#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include <unistd.h>

namespace foundation {

namespace {

// Far above any store the app writes; a larger file is not read into memory.
constexpr qint64 kMaxFileBytes = 64 << 20;

// Each value is stored as {"type": ..., "value": ...} so its type survives a round trip.
bool encode(const QVariant &v, QJsonObject *out)
{
    // The envelope is built locally and copied to *out only at the end, so a failure part-way (an
    // invalid date, an unsupported nested type) leaves *out untouched and fails the whole value.
    QJsonObject o;
    switch (v.typeId()) {
    case QMetaType::Bool:
        o["type"] = "bool";
        o["value"] = v.toBool();
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // Every integer type, signed or unsigned, is written through toLongLong as a JSON number
        // tagged "integer".
        o["type"] = "integer";
        o["value"] = v.toLongLong();
        break;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        o["type"] = "real";
        // JSON has no NaN or infinity, so non-finite reals are written as the strings "nan", "inf"
        // or "-inf", which decode reads back.
        if (std::isfinite(d))
            o["value"] = d;
        else
            o["value"] = std::isnan(d) ? "nan" : (d > 0 ? "inf" : "-inf");
        break;
    }
    case QMetaType::QString:
    case QMetaType::QChar:
        o["type"] = "string";
        o["value"] = v.toString();
        break;
    case QMetaType::QDateTime:
    case QMetaType::QDate: {
        const QDateTime dt = v.toDateTime();
        // A date that is not valid has no ISO text and is refused; valid ones are stored in UTC
        // with milliseconds.
        if (!dt.isValid())
            return false;
        o["type"] = "date";
        o["value"] = dt.toUTC().toString(Qt::ISODateWithMs);
        break;
    }
    case QMetaType::QByteArray:
        o["type"] = "data";
        // Bytes go out as base64 text, which is plain ASCII, so reading it as Latin-1 is exact.
        o["value"] = QString::fromLatin1(v.toByteArray().toBase64());
        break;
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QJsonArray a;
        // Each element gets its own envelope; one element that cannot be encoded fails the whole
        // list.
        for (const QVariant &item : v.toList()) {
            QJsonObject e;
            if (!encode(item, &e))
                return false;
            a.append(e);
        }
        o["type"] = "array";
        o["value"] = a;
        break;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QJsonObject d;
        // Both map kinds are read through toMap; one entry that cannot be encoded fails the whole
        // dictionary.
        const QVariantMap m = v.toMap();
        for (auto it = m.begin(); it != m.end(); ++it) {
            QJsonObject e;
            if (!encode(it.value(), &e))
                return false;
            d[it.key()] = e;
        }
        o["type"] = "dictionary";
        o["value"] = d;
        break;
    }
    default:
        // Any other type cannot be stored; setObject relies on this false to refuse such a value
        // up front.
        return false;
    }
    *out = o;
    return true;
}

// Untyped JSON (a hand-edited file): take the natural type.
QVariant plain(const QJsonValue &j)
{
    switch (j.type()) {
    case QJsonValue::Bool:
        return j.toBool();
    case QJsonValue::Double: {
        const double d = j.toDouble();
        // A whole number below 9.0e15 in magnitude (under 2^53, where doubles hold integers
        // exactly) becomes a qint64. So 3 gives integer 3, while 3.5 and 1e20 stay reals.
        if (std::floor(d) == d && std::fabs(d) < 9.0e15)
            return QVariant(qint64(j.toInteger(qint64(d))));
        return d;
    }
    case QJsonValue::String:
        return j.toString();
    case QJsonValue::Array: {
        QVariantList l;
        for (const QJsonValue &e : j.toArray())
            l.append(plain(e));
        return l;
    }
    case QJsonValue::Object: {
        QVariantMap m;
        const QJsonObject o = j.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            m.insert(it.key(), plain(it.value()));
        return m;
    }
    default:
        // Null and undefined give an invalid QVariant, which callers treat as a dropped part.
        return QVariant();
    }
}

// Decodes a typed value; invalid when it cannot be read. *lossy is set when a part was dropped.
QVariant decode(const QJsonValue &j, bool *lossy)
{
    // Anything not shaped exactly as the two-key envelope is read as untyped JSON. For example,
    // {"type":"x"} alone, or with a third key, becomes a plain dictionary.
    if (!j.isObject())
        return plain(j);
    const QJsonObject o = j.toObject();
    if (o.size() != 2 || !o.contains("type") || !o.contains("value"))
        return plain(j);
    const QString type = o["type"].toString();
    const QJsonValue value = o["value"];
    // Each branch checks that the JSON kind matches the declared type. A mismatch such as
    // {"type":"bool","value":1} is not converted; it falls through to the invalid result at the
    // end.
    if (type == "bool" && value.isBool())
        return value.toBool();
    if (type == "integer" && value.isDouble())
        return QVariant(qint64(value.toInteger()));
    // A real held as a string must be one of the non-finite spellings encode writes; any other
    // string falls through to invalid.
    if (type == "real") {
        if (value.isDouble())
            return value.toDouble();
        const QString s = value.toString();
        if (s == "nan")
            return std::nan("");
        if (s == "inf")
            return HUGE_VAL;
        if (s == "-inf")
            return -HUGE_VAL;
    }
    if (type == "string" && value.isString())
        return value.toString();
    if (type == "date" && value.isString()) {
        const QDateTime dt = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
        if (dt.isValid())
            return dt;
    }
    if (type == "data" && value.isString()) {
        // A string that is not valid base64 gives a failed result here, so the value reads as
        // invalid.
        auto r = QByteArray::fromBase64Encoding(value.toString().toLatin1());
        if (r)
            return *r;
    }
    if (type == "array" && value.isArray()) {
        QVariantList l;
        for (const QJsonValue &e : value.toArray()) {
            // *lossy must point to a flag; it is only ever set, never cleared, so one flag
            // collects every dropped element of a whole file. An unreadable element is left out
            // and the list comes back shorter.
            const QVariant d = decode(e, lossy);
            if (d.isValid())
                l.append(d);
            else
                *lossy = true;
        }
        return l;
    }
    if (type == "dictionary" && value.isObject()) {
        QVariantMap m;
        const QJsonObject d = value.toObject();
        for (auto it = d.begin(); it != d.end(); ++it) {
            const QVariant e = decode(it.value(), lossy);
            if (e.isValid())
                m.insert(it.key(), e);
            else
                *lossy = true;
        }
        return m;
    }
    return QVariant();
}

// Bool counts as a number, so doubleForKey on true gives 1.0 and integerForKey gives 1.
bool isNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool isReal(const QVariant &v)
{
    return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
}

// The leading number of a text, as the platform's string scanning reads it ("4.7 kB" is 4.7).
double leadingDouble(const QString &s)
{
    // Skips leading space, then takes an optional sign, digits with an optional point (or a point
    // then digits) and an optional exponent. " 4.7 kB" gives 4.7 and "abc" gives 0.
    static const QRegularExpression re(QStringLiteral("^\\s*([+-]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?)"));
    const auto m = re.match(s);
    return m.hasMatch() ? m.captured(1).toDouble() : 0.0;
}

qint64 leadingInteger(const QString &s)
{
    static const QRegularExpression re(QStringLiteral("^\\s*([+-]?\\d+)"));
    const auto m = re.match(s);
    if (!m.hasMatch())
        return 0;
    bool ok = false;
    const qint64 v = m.captured(1).toLongLong(&ok);
    if (ok)
        return v;
    // Digits too many for qint64 saturate to the limit of their sign: "99999999999999999999" gives
    // the qint64 maximum, and the same with a minus sign gives the minimum.
    return m.captured(1).startsWith(u'-') ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
}

// "YES", "yes", "true", "1", "+7": leading Y/y/T/t or a non-zero digit after sign and zeros.
bool textAsBool(const QString &s)
{
    int i = 0;
    while (i < s.size() && s[i].isSpace())
        ++i;
    if (i < s.size() && QStringLiteral("YyTt").contains(s[i]))
        return true;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
        ++i;
    // Zeros after the sign are skipped, so "007" is true and "000" or "-0" is false.
    while (i < s.size() && s[i] == u'0')
        ++i;
    return i < s.size() && s[i] >= u'1' && s[i] <= u'9';
}

QString uniqueCorruptName(const QString &file)
{
    QString name = file + ".corrupt";
    for (int n = 2; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n)
        name = file + ".corrupt-" + QString::number(n);
    return name;
}

std::mutex &standardMutex()
{
    // Guards creating and dropping the shared store; each store's own m_mutex guards its contents.
    static std::mutex m;
    return m;
}

// Dropped stores are kept alive so references taken before a reset stay valid.
std::vector<std::unique_ptr<UserDefaults>> &retired()
{
    static std::vector<std::unique_ptr<UserDefaults>> r;
    return r;
}

// Holds the shared store from standard() until resetStandard moves it into retired().
std::unique_ptr<UserDefaults> &shared()
{
    static std::unique_ptr<UserDefaults> s;
    return s;
}

} // namespace

UserDefaults &UserDefaults::standard()
{
    std::lock_guard lock(standardMutex());
    auto &s = shared();
    if (!s) {
        // Unsaved changes are saved when the application object goes away.
        static std::once_flag registered;
        // The post routine is registered at most once per process, and only when an application
        // object exists at the time.
        if (QCoreApplication::instance())
            std::call_once(registered, [] { qAddPostRoutine(&UserDefaults::resetStandard); });
        s = std::make_unique<UserDefaults>(Environment::current().defaultsFile);
        // Auto-save is switched on only after construction, so loading never queues a save itself.
        // A store restored from the backup is dirty, and its save is queued here.
        s->m_autoSave = true;
        if (s->m_dirty)
            s->changed(); // values restored from the backup replace the damaged file
    }
    return *s;
}

void UserDefaults::resetStandard()
{
    std::lock_guard lock(standardMutex());
    auto &s = shared();
    if (!s)
        return;
    {
        QMutexLocker l(&s->m_mutex);
        // Pending changes are written synchronously before the store is retired. Clearing
        // m_autoSave turns any save lambda that changed() already queued into a no-op.
        if (s->m_dirty)
            s->synchronizeLocked();
        s->m_autoSave = false;
    }
    // The store is moved aside rather than destroyed, so references from earlier standard() calls
    // and queued lambdas holding this stay valid. shared() is left empty for the next standard().
    retired().push_back(std::move(s));
}

UserDefaults::UserDefaults(const QString &file)
    : m_file(file)
{
    load();
}

bool UserDefaults::readValues(const QString &file, QVariantMap *values, bool *lossy, bool *notAFile) const
{
    FileError error;
    // The read is capped at kMaxFileBytes and done only on a regular file; an EINVAL failure is
    // taken to mean something other than a regular file sits at the path.
    const std::optional<QByteArray> read = FileManager::defaultManager().readRegularFile(file, kMaxFileBytes, &error);
    if (notAFile)
        *notAFile = !read && error.code == EINVAL;
    if (!read)
        return false;
    const QByteArray &bytes = *read;
    // We never write an empty file: one found empty was cut short.
    if (bytes.trimmed().isEmpty())
        return false;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    // Valid JSON whose top level is not an object (an array, a number) counts as unreadable, like
    // a parse error.
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QVariant v = decode(it.value(), lossy);
        // Entries that do not decode are skipped and flagged lossy. The rest are inserted into the
        // caller's map without clearing it first.
        if (v.isValid())
            values->insert(it.key(), v);
        else
            *lossy = true;
    }
    return true;
}

void UserDefaults::load()
{
    if (m_file.isEmpty())
        return;
    // A missing file is a fresh store: no warning, no problem noted, and m_fileGood stays false,
    // so the first save makes no backup.
    if (!QFileInfo::exists(m_file))
        return;
    bool lossy = false;
    bool notAFile = false;
    const bool readable = readValues(m_file, &m_values, &lossy, &notAFile);
    // Only a file read in full counts as good, and so becomes the backup before the first save
    // replaces it.
    if (readable && !lossy) {
        m_fileGood = true;
        return;
    }
    qWarning("User defaults file %s could not be read in full", qPrintable(m_file));
    // A FIFO or device in its place holds nothing to keep; a save puts a file there.
    if (!notAFile) {
        // Through a symlink, the target's contents are copied. If no copy can be made,
        // m_protectFile stops every later save from replacing the damaged file.
        const QString copy = uniqueCorruptName(m_file);
        const QString source = QFileInfo(m_file).isSymLink() ? QFileInfo(m_file).canonicalFilePath() : m_file;
        if (!source.isEmpty() && FileManager::defaultManager().copyFileContents(source, copy))
            m_corruptCopy = copy;
        else
            m_protectFile = true;
    }
    QMutexLocker lock(&m_mutex);
    // The backup is tried only when the file did not parse at all. A lossy file keeps the values
    // it did yield and is reported as Unreadable.
    if (!readable) {
        QVariantMap restored;
        bool backupLossy = false;
        if (readValues(backupFile(), &restored, &backupLossy, nullptr)) {
            qWarning("User defaults restored from %s", qPrintable(backupFile()));
            // backupLossy is not consulted: a backup that parses is taken with whatever entries
            // decoded.
            m_values = restored;
            m_dirty = true; // the restored values replace the damaged file at the next save
            noteProblemLocked(Problem::Restored);
            return;
        }
    }
    noteProblemLocked(Problem::Unreadable);
}

UserDefaults::Problem UserDefaults::loadProblem() const
{
    QMutexLocker lock(&m_mutex);
    return m_loadProblem;
}

bool UserDefaults::lastSaveFailed() const
{
    QMutexLocker lock(&m_mutex);
    return m_saveFailed;
}

UserDefaults::Problem UserDefaults::takeProblemToReport()
{
    QMutexLocker lock(&m_mutex);
    // Walks problems in the order they were first noted and hands each kind out once. After
    // Unreadable then NotSaved were noted, calls answer Unreadable, then NotSaved, then None.
    for (Problem p : std::as_const(m_noted)) {
        if (!m_reported.contains(p)) {
            m_reported.append(p);
            return p;
        }
    }
    return Problem::None;
}

void UserDefaults::noteProblemLocked(Problem problem)
{
    // NotSaved is tracked apart from the load problem, so a failed save never hides what happened
    // at load.
    if (problem == Problem::NotSaved)
        m_saveFailed = true;
    else
        m_loadProblem = problem;
    // A kind already noted still updates the flags above but is posted only the first time.
    if (m_noted.contains(problem))
        return;
    m_noted.append(problem);
    const QVariantMap info{{QStringLiteral("problem"), int(problem)}, {QStringLiteral("file"), m_file}};
    // The post is queued to the main thread, so it never runs under the caller's lock. With no
    // application object, the problem is recorded but not posted.
    if (QCoreApplication::instance())
        Dispatch::mainAsync([info] { NotificationCenter::defaultCenter().post(ProblemNotification, QVariant(), info); });
}

// The file on disk as it is now becomes the backup, by a second name for it (or a copy).
void UserDefaults::keepBackupLocked()
{
    // Only a file read in full or written by this store becomes the backup, so a damaged file
    // never replaces a good .bak.
    if (!m_fileGood)
        return;
    const QByteArray file = QFile::encodeName(m_file);
    // The temporary name is removed first, because link() fails when the name already exists.
    const QByteArray tmp = QFile::encodeName(backupFile() + QStringLiteral(".tmp"));
    ::unlink(tmp.constData());
    // A hard link names the current file without copying it. When commit later renames the new
    // file over m_file, the link still holds the old contents. Where a link cannot be made, a copy
    // is used instead.
    if (::link(file.constData(), tmp.constData()) != 0) {
        QFile::remove(QFile::decodeName(tmp));
        if (!QFile::copy(m_file, QFile::decodeName(tmp)))
            return;
    }
    // Renaming over the .bak replaces it in one step. On failure the temporary is removed and the
    // previous backup stays.
    if (::rename(tmp.constData(), QFile::encodeName(backupFile()).constData()) != 0)
        ::unlink(tmp.constData());
}

QString UserDefaults::corruptCopy() const
{
    QMutexLocker lock(&m_mutex);
    return m_corruptCopy;
}

QVariantMap UserDefaults::dictionaryRepresentation() const
{
    QMutexLocker lock(&m_mutex);
    return m_values;
}

QVariant UserDefaults::objectForKey(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_values.value(key);
}

bool UserDefaults::hasKey(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_values.contains(key);
}

QString UserDefaults::stringForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (isReal(v))
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    if (isNumber(v))
        return QString::number(v.toLongLong());
    return QString();
}

bool UserDefaults::boolForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::QString)
        return textAsBool(v.toString());
    // Any non-zero real is true, 0.5 and NaN included.
    if (isReal(v))
        return v.toDouble() != 0.0;
    if (isNumber(v))
        return v.toLongLong() != 0;
    return false;
}

qint64 UserDefaults::integerForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::QString)
        return leadingInteger(v.toString());
    if (isReal(v)) {
        const double d = v.toDouble();
        // NaN and infinities read as 0. Other reals are clamped to ±9.2e18, inside the qint64
        // range, then truncated toward zero: 2.9 gives 2 and 1e30 gives 9.2e18.
        if (!std::isfinite(d))
            return 0;
        return qint64(std::clamp(d, -9.2e18, 9.2e18));
    }
    if (isNumber(v))
        return v.toLongLong();
    return 0;
}

double UserDefaults::doubleForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::QString)
        return leadingDouble(v.toString());
    // Bools and integers convert directly; strings take only their leading number.
    if (isNumber(v))
        return v.toDouble();
    return 0.0;
}

QVariantList UserDefaults::arrayForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList)
        return v.toList();
    return {};
}

QStringList UserDefaults::stringArrayForKey(const QString &key) const
{
    QStringList out;
    for (const QVariant &v : arrayForKey(key)) {
        // All or nothing: one non-string element empties the whole answer, so ["a", 1] gives an
        // empty list.
        if (v.typeId() != QMetaType::QString)
            return {};
        out.append(v.toString());
    }
    return out;
}

QDateTime UserDefaults::dateForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    // Strings are not parsed as dates; only a value stored as a date is returned.
    if (v.typeId() == QMetaType::QDateTime || v.typeId() == QMetaType::QDate)
        return v.toDateTime();
    return QDateTime();
}

void UserDefaults::setObject(const QString &key, const QVariant &value)
{
    // Setting an invalid QVariant removes the key, as removeObject does.
    if (!value.isValid()) {
        removeObject(key);
        return;
    }
    QJsonObject probe;
    // The value is test-encoded so that a type the file cannot hold is refused here, with a
    // warning, instead of vanishing at the next save. The probe itself is discarded.
    if (!encode(value, &probe)) {
        qWarning("UserDefaults: value of type %s for key %s cannot be stored", value.typeName(), qPrintable(key));
        return;
    }
    // The value is kept in the type decode would give back, so it reads the same before and after
    // a save and load. An int 5 becomes qint64 5, a float becomes a double and a QStringList
    // becomes a QVariantList.
    QVariant stored = value;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::ULongLong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        stored = QVariant(value.toLongLong());
        break;
    case QMetaType::Float:
        stored = QVariant(value.toDouble());
        break;
    case QMetaType::QDate:
        stored = QVariant(value.toDateTime());
        break;
    case QMetaType::QChar:
        stored = QVariant(value.toString());
        break;
    case QMetaType::QStringList:
        stored = QVariant(value.toList());
        break;
    case QMetaType::QVariantHash:
        stored = QVariant(value.toMap());
        break;
    default:
        break;
    }
    {
        QMutexLocker lock(&m_mutex);
        m_values.insert(key, stored);
    }
    changed();
}

void UserDefaults::setBool(const QString &key, bool value)
{
    setObject(key, QVariant(value));
}
void UserDefaults::setInteger(const QString &key, qint64 value)
{
    setObject(key, QVariant(value));
}
void UserDefaults::setDouble(const QString &key, double value)
{
    setObject(key, QVariant(value));
}
void UserDefaults::setString(const QString &key, const QString &value)
{
    // A null string is stored as an empty one, matching what a reload of the saved file gives.
    setObject(key, QVariant(value.isNull() ? QString("") : value));
}

void UserDefaults::removeObject(const QString &key)
{
    {
        QMutexLocker lock(&m_mutex);
        // Removing an absent key changes nothing and queues no save.
        if (m_values.remove(key) == 0)
            return;
    }
    changed();
}

void UserDefaults::changed()
{
    QMutexLocker lock(&m_mutex);
    m_dirty = true;
    // Only the shared store auto-saves, and at most one save is queued at a time. Changes made
    // before it runs just set m_dirty and are written with it.
    if (!m_autoSave || m_saveQueued)
        return;
    m_saveQueued = true;
    // The lock is released before the save is queued, so mainAsync is never called while holding
    // m_mutex.
    lock.unlock();
    // The shared store is never destroyed (see retired()), so this stays valid.
    Dispatch::mainAsync([this] {
        // The queued save checks again under the lock. A synchronize() that ran meanwhile has
        // cleared m_dirty, and resetStandard clears m_autoSave; either one makes this a no-op.
        QMutexLocker l(&m_mutex);
        m_saveQueued = false;
        if (m_autoSave && m_dirty)
            synchronizeLocked();
    });
}

bool UserDefaults::synchronize()
{
    QMutexLocker lock(&m_mutex);
    return synchronizeLocked();
}

bool UserDefaults::synchronizeLocked()
{
    // A store with no file lives only in memory; every save answers false and notes no problem.
    if (m_file.isEmpty())
        return false;
    // A damaged file that could not be copied aside is never overwritten. Each attempt reports
    // NotSaved and leaves m_dirty set.
    if (m_protectFile) {
        qWarning("User defaults file %s was unreadable and is left as it is", qPrintable(m_file));
        noteProblemLocked(Problem::NotSaved);
        return false;
    }
    QJsonObject root;
    for (auto it = m_values.begin(); it != m_values.end(); ++it) {
        QJsonObject e;
        // A value that cannot be encoded is left out of the file; setObject already refuses such
        // values on the way in.
        if (encode(it.value(), &e))
            root[it.key()] = e;
    }
    auto failed = [this] {
        qWarning("User defaults file %s could not be written", qPrintable(m_file));
        noteProblemLocked(Problem::NotSaved);
        return false;
    };
    const QString dir = QFileInfo(m_file).absolutePath();
    // A failure here, at open, at write or at commit keeps m_dirty set, so a later save tries
    // again.
    if (!QDir().mkpath(dir))
        return failed();
    QSaveFile out(m_file);
    if (!out.open(QIODevice::WriteOnly))
        return failed();
    // A short write (full disk) is not an error to QSaveFile: check the count ourselves.
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);
    if (out.write(bytes) != bytes.size() || !out.flush()) {
        out.cancelWriting();
        return failed();
    }
    // The backup is taken after the new contents are fully written but before commit replaces the
    // file, while the old file is still at m_file to be linked. A failed backup does not stop the
    // save.
    keepBackupLocked();
    if (!out.commit())
        return failed();
    // Only now is the file known good, so it can become the next save's backup; an earlier save
    // failure is cleared.
    m_dirty = false;
    m_fileGood = true;
    m_saveFailed = false;
    return true;
}

} // namespace foundation
