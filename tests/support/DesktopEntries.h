#pragma once
// Desktop entries installed in a test's own XDG data folder, registered in its MIME cache as
// update-desktop-database would. GIO reads the XDG folders once per process, so every entry a
// test needs is installed before its first look-up.
#include <QDir>
#include <QFile>
#include <QMap>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace testsupport {

class DesktopEntries {
public:
    static QString applicationsDir() { return qEnvironmentVariable("XDG_DATA_HOME") + "/applications"; }

    // Exec is written as given.
    void install(const QString &id, const QString &name, const QString &exec, const QString &mimeType,
                 const QString &icon = QString())
    {
        QDir().mkpath(applicationsDir());
        QFile f(applicationsDir() + "/" + id);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\nMimeType=%3;\n%4")
                    .arg(name, exec, mimeType, icon.isEmpty() ? QString() : "Icon=" + icon + "\n")
                    .toUtf8());
        m_cache[mimeType] += id + ";";
        QFile cache(applicationsDir() + "/mimeinfo.cache");
        ASSERT_TRUE(cache.open(QIODevice::WriteOnly));
        cache.write("[MIME Cache]\n");
        for (auto it = m_cache.cbegin(); it != m_cache.cend(); ++it)
            cache.write((it.key() + "=" + it.value() + "\n").toUtf8());
    }

    // A program in folder that writes its arguments, one a line, to argsFile.
    static QString argumentRecorder(const QString &folder, const QString &argsFile,
                                    const QString &scriptName = "record-args.sh")
    {
        const QString script = folder + "/" + scriptName;
        QFile f(script);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(
            QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.part' && mv '%1.part' '%1'\n").arg(argsFile).toUtf8());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return script;
    }

    static QStringList readLines(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

private:
    QMap<QString, QString> m_cache; // MIME type -> ids
};

} // namespace testsupport
