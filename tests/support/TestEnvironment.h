#pragma once

#include "platform/foundation/Environment.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QTemporaryDir>

namespace testsupport {

// A temporary home for one test: Documents, config and temp folders under a fresh
// temporary directory, locale en_US, zone UTC, a fixed clock when asked. Installs itself as
// the current environment and restores a clean one when it goes away. HOME and the XDG
// folders point into the temporary directory meanwhile, so code that asks Qt for standard
// locations (or calls Environment::installDefault) stays out of the real home too.
class TestEnvironment {
public:
    TestEnvironment();
    ~TestEnvironment();

    foundation::Environment &env() { return foundation::Environment::current(); }
    QString root() const { return m_dir.path(); }
    QString documents() const;
    // Path below Documents.
    QString doc(const QString &relative) const;

    // Creates a file (and its folders) below Documents; answers its full path.
    QString makeFile(const QString &relative, const QByteArray &contents = QByteArray("x"));
    QString makeFolder(const QString &relative);

    void setNow(const QDateTime &now);

private:
    QTemporaryDir m_dir;
    QList<QPair<QByteArray, QByteArray>> m_savedVars; // name, value ("" with a null value: unset)
};

} // namespace testsupport
