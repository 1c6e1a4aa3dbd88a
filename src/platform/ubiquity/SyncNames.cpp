/*
 * Recognises the names sync clients put beside a document. classifyName tells which document a
 * name stands for and whether it is that document, a placeholder, a partial download or just
 * hidden; conflictOriginalName recovers the original name of a conflict copy. temporaryNameFor
 * makes a hidden name that classifyName reads as a partial of the given document, and likeMatch
 * matches text against a "*" and "?" pattern.
 */
#include "platform/ubiquity/SyncNames.h"

#include <QRandomGenerator>
#include <QRegularExpression>

namespace ubiquity {

namespace {

bool isHex(QStringView s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return false;
    return true;
}

bool isBase36(QStringView s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z')))
            return false;
    return true;
}

// A derived name that is empty, a dot name, or contains a slash would not name a file in the same
// folder, so the entry is treated as merely hidden.
NameInfo stand(NameKind kind, const QString &document)
{
    if (document.isEmpty() || document == u"." || document == u".." || document.contains(u'/'))
        return {NameKind::Hidden, QString()};
    return {kind, document};
}

} // namespace

// Visible names with known suffixes are tested first and any other visible name is a document;
// hidden names are then tested for prefixed temporary and placeholder forms.
NameInfo classifyName(const QString &name)
{
    // Cheap suffix tests first: most names end in none of these.
    if (name.endsWith(u".nextcloud"))
        return stand(NameKind::Placeholder, name.chopped(10));
    if (name.endsWith(u".owncloud"))
        return stand(NameKind::Placeholder, name.chopped(9));
    if (name.endsWith(u".!sync"))
        return stand(NameKind::Partial, name.chopped(6));
    if (name.endsWith(u".partial")) {
        QString base = name.chopped(8);
        const qsizetype dot = base.lastIndexOf(u'.');
        // An 8-hex-digit tag before ".partial" is removed as well: "report.txt.0a1b2c3d.partial"
        // and "report.txt.partial" both give "report.txt", since "txt" is not such a tag.
        if (dot > 0 && base.size() - dot - 1 == 8 && isHex(QStringView(base).mid(dot + 1)))
            base.truncate(dot);
        return stand(NameKind::Partial, base);
    }
    if (name.startsWith(u"~syncthing~") && name.endsWith(u".tmp"))
        return stand(NameKind::Partial, name.mid(11).chopped(4));
    if (!name.startsWith(u'.'))
        return {NameKind::Document, name};

    if (name.startsWith(u".syncthing.") && name.endsWith(u".tmp"))
        return stand(NameKind::Partial, name.mid(11).chopped(4));
    if (name.startsWith(u".unison.") && name.endsWith(u".unison.tmp")) {
        // The last dot-part of the middle is a tag: ".unison.report.txt.abc123.unison.tmp" gives
        // "report.txt", and a middle with no dot makes the name hidden.
        QString middle = name.mid(8).chopped(11);
        const qsizetype dot = middle.lastIndexOf(u'.');
        return stand(NameKind::Partial, dot > 0 ? middle.left(dot) : QString());
    }
    // The leading dot and the suffix are removed: ".report.txt.icloud" gives "report.txt".
    if (name.endsWith(u".icloud") && name.size() > 8)
        return stand(NameKind::Placeholder, name.mid(1).chopped(7));
    const qsizetype tilde = name.lastIndexOf(u".~");
    // ".report.txt.~1f" gives "report.txt"; requiring the position to be past 1 ensures at least
    // one character of document name.
    if (tilde > 1 && isHex(QStringView(name).mid(tilde + 2)))
        return stand(NameKind::Partial, name.mid(1, tilde - 1));
    const qsizetype tmp = name.lastIndexOf(u".tmp-");
    if (tmp > 1 && isBase36(QStringView(name).mid(tmp + 5)))
        return stand(NameKind::Partial, name.mid(1, tmp - 1));
    return {NameKind::Hidden, QString()};
}

QString temporaryNameFor(const QString &name)
{
    return QStringLiteral(".") + name + QStringLiteral(".tmp-")
           + QString::number(QRandomGenerator::global()->generate64(), 36);
}

std::optional<QString> conflictOriginalName(const QString &name)
{
    static const QRegularExpression syncthing(
        QStringLiteral(R"(^(.+)\.sync-conflict-\d{8}-\d{6}(?:-[A-Z0-9]{7})?(\.[^.]*)?$)"));
    static const QRegularExpression conflicted(
        QStringLiteral(R"(^(.+) \([^()]*[Cc]onflicted copy[^()]*\d{4}-\d{2}-\d{2}[^()]*\)(\.[^.]*)?$)"));
    static const QRegularExpression owncloud(QStringLiteral(R"(^(.+)_conflict-\d{8}-\d{6}(\.[^.]*)?$)"));
    // Every pattern contains "onflict", so other names skip the regular expressions.
    if (!name.contains(u"onflict"))
        return std::nullopt;
    for (const QRegularExpression *re : {&syncthing, &conflicted, &owncloud}) {
        const QRegularExpressionMatch m = re->match(name);
        if (m.hasMatch())
            return m.captured(1) + m.captured(2);
    }
    return std::nullopt;
}

bool likeMatch(const QString &pattern, const QString &text)
{
    // Iterative wildcard match with back-tracking to the last "*".
    qsizetype p = 0, t = 0, star = -1, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || (pattern[p] != u'*' && pattern[p] == text[t]))) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            mark = t;
        } else if (star >= 0) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    // Trailing stars match empty text, so "ab*" matches "ab".
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

} // namespace ubiquity
