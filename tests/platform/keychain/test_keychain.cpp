/*
 * Checks one keychain contract against two backends, the in-memory MemoryKeychain and the desktop
 * Secret Service. The parameterized KeychainContract suite runs the same store, replace, remove,
 * exists and delivery checks on each. The real backend is skipped when no Secret Service runs.
 * Every operation answers through a completion, so await pumps the event loop until it fires or a
 * timeout passes. Cases that need a broken or locked bus rerun this same binary as a child
 * process, running only one disabled child test with a chosen bus address, and read its printed
 * status line back.
 */
#include "platform/foundation/Environment.h"
#include "platform/keychain/Keychain.h"
#include "platform/keychain/MemoryKeychain.h"
#include "platform/keychain/SecretServiceKeychain.h"
#include "support/KeychainTestSupport.h"
#include "support/Services.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstdio>

using keychain::Keychain;
using keychain::Result;
using keychain::Status;

namespace {

// What one completion delivered. arrived stays false when the timeout passed first, so a caller
// must check it before trusting result. onMainThread records which thread ran the completion, for
// the tests that require answers on the main thread.
struct Answer {
    bool arrived = false;
    Result result;
    bool onMainThread = false;
};

// Runs one operation and waits for its answer.
template <class Call>
Answer await(Call call, int timeoutMs = 15000)
{
    // The Answer is held in a shared_ptr that the completion captures by value. A completion that
    // fires after await has timed out and returned then writes into live memory, not into a dead
    // stack frame.
    auto answer = std::make_shared<Answer>();
    call([answer](const Result &r) {
        answer->arrived = true;
        answer->result = r;
        answer->onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    (void)QTest::qWaitFor([&] { return answer->arrived; }, timeoutMs);
    // On a timeout this is a default Result with arrived false, so tests either assert arrived or
    // compare a status that a missing answer would not match.
    return *answer;
}

// Each helper passes a null context, so the answer is tied to no QObject's lifetime. The reference
// captures are used only while await calls the operation, before it returns.
Answer readItem(Keychain &k, const QString &service, const QString &account, int timeoutMs = 15000)
{
    return await([&](Keychain::Completion done) { k.read(service, account, nullptr, done); }, timeoutMs);
}
Answer writeItem(Keychain &k, const QString &service, const QString &account, const QByteArray &secret,
                 int timeoutMs = 15000)
{
    return await([&](Keychain::Completion done) { k.write(service, account, secret, nullptr, done); }, timeoutMs);
}
Answer removeItem(Keychain &k, const QString &service, const QString &account)
{
    return await([&](Keychain::Completion done) { k.remove(service, account, nullptr, done); });
}
Answer itemExists(Keychain &k, const QString &service, const QString &account, int timeoutMs = 15000)
{
    return await([&](Keychain::Completion done) { k.exists(service, account, nullptr, done); }, timeoutMs);
}

// A fresh random service per test keeps items left by earlier or parallel runs against the real
// keyring from showing up as present.
QString uniqueService()
{
    return "murmelo.test." + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The same contract for the real keychain and the fake one.
class KeychainContract : public ::testing::TestWithParam<const char *> {
protected:
    // The "memory" parameter gets a MemoryKeychain. Any other parameter needs a running Secret
    // Service; when the service is missing, m_keychain stays null.
    void SetUp() override
    {
        if (QString(GetParam()) == "memory") {
            m_keychain = std::make_shared<keychain::MemoryKeychain>();
        } else {
            MURMELO_NEEDS_SERVICE(keychaintest::secretServiceRunning(), "the Secret Service (gnome-keyring)");
            m_keychain = std::make_shared<keychain::SecretServiceKeychain>();
        }
        m_service = uniqueService();
    }
    void TearDown() override
    {
        // m_keychain is null when SetUp stopped for a missing service. Otherwise both accounts the
        // tests use are removed, so nothing lingers in the real keyring. Removing an item that is
        // absent is accepted, as the first test shows.
        if (m_keychain)
            for (const QString &account : {QStringLiteral("alice"), QStringLiteral("bob")})
                removeItem(*m_keychain, m_service, account);
    }
    std::shared_ptr<Keychain> m_keychain;
    QString m_service;
};

TEST_P(KeychainContract, StoresReplacesAndRemovesItemsByServiceAndAccount)
{
    Keychain &k = *m_keychain;
    // Eight bytes with an embedded NUL, a 0xff byte and a newline. A backend that treated secrets
    // as C strings or text would cut or alter them. The explicit length keeps the NUL in the
    // array.
    const QByteArray secret("to\0ken\xff\n", 8);

    // Reading under a service nobody has written to must answer NotFound, not an error.
    Answer missing = readItem(k, m_service, "alice");
    ASSERT_TRUE(missing.arrived);
    EXPECT_EQ(missing.result.status, Status::NotFound);

    {
        Answer w = writeItem(k, m_service, "alice", secret);
        ASSERT_EQ(w.result.status, Status::Ok) << w.result.message.toStdString();
    }
    Answer read = readItem(k, m_service, "alice");
    EXPECT_EQ(read.result.status, Status::Ok);
    EXPECT_EQ(read.result.data, secret);

    // Another account and another service are other items.
    EXPECT_EQ(readItem(k, m_service, "bob").result.status, Status::NotFound);
    // Items are keyed by both service and account, so changing either one finds nothing.
    EXPECT_EQ(readItem(k, m_service + ".other", "alice").result.status, Status::NotFound);

    // A second write to the same service and account replaces the secret rather than adding a
    // second item.
    ASSERT_EQ(writeItem(k, m_service, "alice", "second").result.status, Status::Ok);
    EXPECT_EQ(readItem(k, m_service, "alice").result.data, QByteArray("second"));

    EXPECT_EQ(removeItem(k, m_service, "alice").result.status, Status::Ok);
    EXPECT_EQ(readItem(k, m_service, "alice").result.status, Status::NotFound);
    EXPECT_EQ(removeItem(k, m_service, "alice").result.status, Status::Ok); // already gone: fine
}

// Whether an item is there, without its secret.
TEST_P(KeychainContract, ExistsTellsWhetherAnItemIsThereAndNothingMore)
{
    Keychain &k = *m_keychain;
    EXPECT_EQ(itemExists(k, m_service, "alice").result.status, Status::NotFound);
    ASSERT_EQ(writeItem(k, m_service, "alice", "secret").result.status, Status::Ok);
    const Answer there = itemExists(k, m_service, "alice");
    EXPECT_EQ(there.result.status, Status::Ok) << there.result.message.toStdString();
    // exists reports presence only: data stays empty even though a secret is stored.
    EXPECT_TRUE(there.result.data.isEmpty());
    EXPECT_TRUE(there.onMainThread);
    EXPECT_EQ(itemExists(k, m_service, "bob").result.status, Status::NotFound);
    // Presence is looked up by the same service and account key as read.
    EXPECT_EQ(itemExists(k, m_service + ".other", "alice").result.status, Status::NotFound);
    ASSERT_EQ(removeItem(k, m_service, "alice").result.status, Status::Ok);
    EXPECT_EQ(itemExists(k, m_service, "alice").result.status, Status::NotFound);
}

TEST_P(KeychainContract, AnswersLaterOnTheMainThreadAndNotToAGoneContext)
{
    Keychain &k = *m_keychain;
    ASSERT_EQ(writeItem(k, m_service, "alice", "s").result.status, Status::Ok);

    // Never inside the call.
    bool answered = false;
    // answered is still false right after read returns, so the completion was queued and not run
    // inside the call. This holds even for the in-memory backend, whose answer is ready at once.
    k.read(m_service, "alice", nullptr, [&](const Result &) { answered = true; });
    EXPECT_FALSE(answered);
    (void)QTest::qWaitFor([&] { return answered; }, 15000);
    EXPECT_TRUE(answered);

    // Asked from a worker thread, answered on the main thread.
    auto answer = std::make_shared<Answer>();
    // The worker only issues the read and ends. The thread is joined and deleted before the answer
    // is delivered, through the main thread's event loop, during the later qWaitFor.
    QThread *worker = QThread::create([&k, answer, service = m_service] {
        k.read(service, "alice", nullptr, [answer](const Result &r) {
            answer->result = r;
            answer->onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            answer->arrived = true;
        });
    });
    worker->start();
    worker->wait();
    delete worker;
    (void)QTest::qWaitFor([&] { return answer->arrived; }, 15000);
    ASSERT_TRUE(answer->arrived);
    EXPECT_TRUE(answer->onMainThread);
    EXPECT_EQ(answer->result.data, QByteArray("s"));

    // A context that goes before the answer gets none.
    bool late = false;
    // The context is deleted straight after the call, before the event loop has run. The backend
    // must therefore drop the queued completion rather than call it.
    auto *context = new QObject;
    k.read(m_service, "alice", context, [&](const Result &) { late = true; });
    delete context;
    // A later operation's answer proves the earlier one had its chance.
    ASSERT_TRUE(readItem(k, m_service, "alice").arrived);
    EXPECT_FALSE(late);
}

// Names each instantiation Memory or SecretService instead of giving it an index.
INSTANTIATE_TEST_SUITE_P(Backends, KeychainContract, ::testing::Values("memory", "secret-service"), [](const auto &info) {
    return std::string(info.param) == "memory" ? "Memory" : "SecretService";
});

// setFailure makes every operation answer with the given status. Once Ok is restored, the item
// inserted at the start must still read back, so the failed write and remove changed nothing.
TEST(MemoryKeychain, FailureModeFailsEveryOperationAndKeepsItems)
{
    keychain::MemoryKeychain k;
    k.insert("svc", "acc", "kept");
    for (Status failure : {Status::NoBackend, Status::Locked, Status::Denied}) {
        k.setFailure(failure);
        EXPECT_EQ(readItem(k, "svc", "acc").result.status, failure);
        EXPECT_EQ(writeItem(k, "svc", "acc", "new").result.status, failure);
        EXPECT_EQ(removeItem(k, "svc", "acc").result.status, failure);
    }
    k.setFailure(Status::Ok);
    EXPECT_EQ(readItem(k, "svc", "acc").result.data, QByteArray("kept"));
}

// A backend installed in the current Environment is exactly what Keychain::current returns.
// Clearing it with nullptr falls back to a SecretServiceKeychain, which the dynamic_cast checks.
TEST(Keychain, CurrentIsTheInstalledBackend)
{
    auto memory = std::make_shared<keychain::MemoryKeychain>();
    foundation::Environment::current().set<Keychain>(memory);
    EXPECT_EQ(Keychain::current(), memory);
    foundation::Environment::current().set<Keychain>(nullptr);
    EXPECT_NE(Keychain::current(), memory);
    EXPECT_NE(dynamic_cast<keychain::SecretServiceKeychain *>(Keychain::current().get()), nullptr);
}

// What the real keychain stored is an item of the Secret Service, seen by another client.
TEST(SecretServiceKeychain, ItemIsVisibleToOtherSecretServiceClients)
{
    MURMELO_NEEDS_SERVICE(keychaintest::secretServiceRunning(), "the Secret Service (gnome-keyring)");
    keychain::SecretServiceKeychain k;
    const QString service = uniqueService();
    // secretToolLookup reads the item through a separate Secret Service client, outside this
    // keychain class.
    ASSERT_EQ(writeItem(k, service, "carol", "visible-secret").result.status, Status::Ok);
    // QtKeychain keeps bytes base64-encoded in the item.
    EXPECT_EQ(QByteArray::fromBase64(keychaintest::secretToolLookup(service, "carol")), QByteArray("visible-secret"));
    // The removal's status is not asserted here; the empty lookup that follows is the check.
    removeItem(k, service, "carol");
    EXPECT_TRUE(keychaintest::secretToolLookup(service, "carol").isEmpty());
}

// Child process: one read with whatever session bus its environment names.
TEST(SecretServiceKeychainChild, DISABLED_ReadOnce)
{
    // Runs only as a child of runChildRead, on whatever bus its environment names. It prints -1
    // when no answer came within 60 s, so the parent can tell a hang from any Status value.
    keychain::SecretServiceKeychain k;
    Answer a = readItem(k, "murmelo.test.child", "nobody", 60000);
    std::printf("STATUS=%d\n", a.arrived ? int(a.result.status) : -1);
    std::fflush(stdout);
}

// Starts this binary again with only the disabled ReadOnce test enabled and the extra variables
// layered over the inherited environment. It returns -2 when the child still runs after 20 s; the
// child is killed and reaped first. It returns -3 when the output has no STATUS= line. Otherwise
// it returns the number after STATUS=: "STATUS=3\n" gives 3.
int runChildRead(const QProcessEnvironment &extra, QString *output)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(extra);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=SecretServiceKeychainChild.DISABLED_ReadOnce", "--gtest_also_run_disabled_tests"});
    // A hang shows as a child still running long after a bus answer would have come.
    if (!child.waitForFinished(20000)) {
        child.kill();
        child.waitForFinished();
        return -2;
    }
    *output = QString::fromUtf8(child.readAllStandardOutput());
    const int at = output->indexOf("STATUS=");
    // mid(at + 7) skips the seven characters of "STATUS=", and section keeps the text up to the
    // next newline.
    return at < 0 ? -3 : output->mid(at + 7).section('\n', 0, 0).toInt();
}

TEST(SecretServiceKeychain, WithoutASecretServiceAnswersNoBackendNotAHang)
{
    // No session bus at all.
    QString out;
    QProcessEnvironment noBus;
    // The address names a socket path that cannot exist, so the child's bus connection fails.
    // DISPLAY is also set empty for the child.
    noBus.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/murmelo-bus");
    noBus.insert("DISPLAY", "");
    EXPECT_EQ(runChildRead(noBus, &out), int(Status::NoBackend)) << out.toStdString();

    // A session bus on which no Secret Service runs or can be started.
    keychaintest::PrivateBus bus;
    // A private dbus-daemon without a keyring: the bus answers, but nothing provides the Secret
    // Service. The child must report NoBackend in this case too, within the same time limit.
    MURMELO_NEEDS_SERVICE(bus.start(/*withKeyring=*/false), "dbus-daemon");
    QProcessEnvironment bare;
    bare.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
    EXPECT_EQ(runChildRead(bare, &out), int(Status::NoBackend)) << out.toStdString();
}

// Child process: with the default collection locked, reads and writes say Locked.
TEST(SecretServiceKeychainChild, DISABLED_LockedCollection)
{
    // Writes an item first, so the default collection exists and holds something, and then locks
    // it.
    keychain::SecretServiceKeychain k;
    const QString service = "murmelo.test.locked";
    const Answer before = writeItem(k, service, "dave", "before-lock");
    ASSERT_EQ(before.result.status, Status::Ok) << before.result.message.toStdString();
    ASSERT_TRUE(keychaintest::lockDefaultCollection());
    // Asking whether an item is there unlocks nothing and needs no prompt.
    Answer there = itemExists(k, service, "dave", 30000);
    Answer missing = itemExists(k, service, "erin", 30000);
    Answer read = readItem(k, service, "dave", 30000);
    Answer write = writeItem(k, service, "dave", "after-lock", 30000);
    // Prints one line of four statuses, each -1 when its answer never arrived, for the parent to
    // match.
    std::printf("EXISTS=%d MISSING=%d READ=%d WRITE=%d\n", there.arrived ? int(there.result.status) : -1,
                missing.arrived ? int(missing.result.status) : -1, read.arrived ? int(read.result.status) : -1,
                write.arrived ? int(write.result.status) : -1);
    std::fflush(stdout);
}

// A private bus with its own keyring daemon lets the collection be locked without touching the
// user's keyring. exists must still tell present from absent, and read must say Locked. A write
// may answer Locked or Denied, and either is accepted.
TEST(SecretServiceKeychain, LockedCollectionIsNotTakenForAnEmptyOne)
{
    keychaintest::PrivateBus bus;
    MURMELO_NEEDS_SERVICE(bus.start(/*withKeyring=*/true), "dbus-daemon and gnome-keyring-daemon");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
    child.setProcessEnvironment(env);
    child.start(
        QCoreApplication::applicationFilePath(),
        {"--gtest_filter=SecretServiceKeychainChild.DISABLED_LockedCollection", "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QString("EXISTS=%1 MISSING=%2").arg(int(Status::Ok)).arg(int(Status::NotFound))))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QString("READ=%1").arg(int(Status::Locked)))) << out.toStdString();
    EXPECT_TRUE(out.contains(QString("WRITE=%1").arg(int(Status::Locked)))
                || out.contains(QString("WRITE=%1").arg(int(Status::Denied))))
        << out.toStdString();
}

} // namespace
