/*
 * Shared fixture for the iCloud component's tests. RecordingDelegate turns each delegate callback
 * into a short line in reports, LogCapture collects Qt log messages while it lives, and ICloudTest
 * connects a fresh iCloud object to both on top of UbiquityTest's container folder. Tests call
 * setUp() to start the component and wait for the first "end", then compare reports and log lines.
 */
#pragma once

#include "icloud/iCloud.h"
#include "support/UbiquityFixture.h"

#include <QMutex>

// Every report the component sends, in order.
class RecordingDelegate : public QObject, public iCloudDelegate {
public:
    QStringList reports;
    QList<QStringList> changedNames;
    std::optional<QString> extension;

    void iCloudAvailabilityDidChangeToState(bool available, const QVariant &token, const QUrl &) override
    {
        // Writes, for example, "availability YES token", or "availability NO" when there is no
        // valid token.
        reports << QStringLiteral("availability %1%2").arg(available ? "YES" : "NO", token.isValid() ? " token" : "");
    }
    void iCloudDidFinishInitializingWitUbiquityToken(const QVariant &token, const QUrl &container) override
    {
        reports << QStringLiteral("initialized%1%2")
                       .arg(token.isValid() ? " token" : "", container.isEmpty() ? "" : " container");
    }
    std::optional<QString> iCloudQueryLimitedToFileExtension() override { return extension; }
    void iCloudFileUpdateDidBegin() override { reports << "begin"; }
    void iCloudFileUpdateDidEnd() override { reports << "end"; }
    void iCloudFilesDidChange(const QList<ubiquity::MetadataItem> &files, const QStringList &names) override
    {
        // Each changed file must come with exactly one name.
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
        // qInstallMessageHandler takes a plain function, so the lambda captures nothing and finds
        // the capture through current(); messages that come with no capture are dropped.
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
            if (LogCapture *c = current()) {
                // Messages may come from any thread, so the list is only touched under the mutex.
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
        // Returns a copy taken under the lock, so callers never read the list while it changes.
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

// A container folder as in UbiquityTest, and a fresh component reporting to a recording
// delegate, with verbose logging on.
class ICloudTest : public UbiquityTest {
protected:
    void SetUp() override
    {
        UbiquityTest::SetUp();
        // If the base fixture failed, nothing is connected.
        if (HasFatalFailure())
            return;
        cloud.setDelegate(&delegate);
        cloud.setVerboseLogging(true);
    }

    // Sets up and waits for the first gathering's end.
    void setUp()
    {
        // Named differently from gtest's SetUp and only run when a test calls it, after any files
        // it needs are in place.
        cloud.setupNimbrelWithUbiquityContainer();
        ASSERT_TRUE(waitFor([&] { return delegate.reports.contains("end"); }));
    }

    static QStringList namesIn(const QString &folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Declared first, so it is destroyed last and still captures messages from cloud's
    // destruction; cloud is destroyed before the delegate it reports to.
    LogCapture log;
    RecordingDelegate delegate;
    iCloud cloud;
};
