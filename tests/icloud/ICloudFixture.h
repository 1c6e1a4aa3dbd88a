#pragma once

#include "icloud/iCloud.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

// Every report the component sends, in order.
class RecordingDelegate : public QObject, public iCloudDelegate {
public:
    QStringList reports;
    QList<QStringList> changedNames;
    std::optional<QString> extension;

    void iCloudAvailabilityDidChangeToState(bool available, const QVariant &token, const QUrl &) override
    {
        reports << QStringLiteral("availability %1%2").arg(available ? "YES" : "NO", token.isValid() ? " token" : "");
    }
    void iCloudDidFinishInitializingWitUbiquityToken(const QVariant &token, const QUrl &container) override
    {
        reports << QStringLiteral("initialized%1%2").arg(token.isValid() ? " token" : "", container.isEmpty() ? "" : " container");
    }
    std::optional<QString> iCloudQueryLimitedToFileExtension() override { return extension; }
    void iCloudFileUpdateDidBegin() override { reports << "begin"; }
    void iCloudFileUpdateDidEnd() override { reports << "end"; }
    void iCloudFilesDidChange(const QList<ubiquity::MetadataItem> &files, const QStringList &names) override
    {
        EXPECT_EQ(files.size(), names.size());
        reports << QStringLiteral("changed %1").arg(names.size());
        changedNames << names;
    }
};

// Lines the component writes to the log while the capture lives.
class LogCapture {
public:
    LogCapture()
    {
        current() = this;
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
            if (LogCapture *c = current()) {
                QMutexLocker lock(&c->m_mutex);
                c->m_lines << text;
            }
        });
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    bool has(const QString &line) const { return lines().contains(line); }
    int count(const QString &line) const { return int(lines().count(line)); }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_lines.clear();
    }

private:
    static LogCapture *&current()
    {
        static LogCapture *capture = nullptr;
        return capture;
    }
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_lines;
};

// A temporary home whose configuration names a container folder, and a fresh component.
class ICloudTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        container = home.root() + "/Sync/Container";
        documents = container + "/Documents";
        ASSERT_TRUE(QDir().mkpath(documents));
        home.env().containerDir = container;
        cloud.setDelegate(&delegate);
        cloud.setVerboseLogging(true);
    }

    // Sets up and waits for the first gathering's end.
    void setUp()
    {
        cloud.setupNimbrelWithUbiquityContainer();
        ASSERT_TRUE(waitFor([&] { return delegate.reports.contains("end"); }));
    }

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

    static QStringList namesIn(const QString &folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    static bool waitFor(const std::function<bool()> &done, int ms = 5000) { return QTest::qWaitFor(done, ms); }

    testsupport::TestEnvironment home;
    QString container;
    QString documents;
    LogCapture log;
    RecordingDelegate delegate;
    iCloud cloud;
};
