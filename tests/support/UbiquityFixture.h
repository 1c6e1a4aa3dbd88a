#pragma once

#include "platform/foundation/Environment.h"
#include "platform/ubiquity/ConflictRecord.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

// A temporary home whose configuration names a container folder (made, with its Documents).
class UbiquityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        container = home.root() + "/Sync/Container";
        documents = container + "/Documents";
        ASSERT_TRUE(QDir().mkpath(documents));
        home.env().containerDir = container;
    }

    // Writes a file below the container's Documents (folders made on the way).
    QString put(const QString &relative, const QByteArray &contents = "x")
    {
        const QString path = documents + "/" + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        f.write(contents);
        return path;
    }

    static QByteArray read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Waits until the container watcher recorded each path as a sync client's conflict copy.
    static bool recorded(const QStringList &paths)
    {
        return waitFor([&] {
            for (const QString &path : paths)
                if (!ubiquity::ConflictRecord::isRecorded(path))
                    return false;
            return true;
        });
    }

    static bool waitFor(const std::function<bool()> &done, int ms = 5000) { return QTest::qWaitFor(done, ms); }

    testsupport::TestEnvironment home;
    QString container;
    QString documents;
};
