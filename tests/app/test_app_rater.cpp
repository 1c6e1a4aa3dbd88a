/*
 * Tests for the rating prompt. A loopback lookup server stands in for the store, a recording
 * opener captures store links, and the clock is fixed. Each test drives launches and reads the
 * defaults keys, the lookup requests and the top alert to check when the prompt appears. The
 * prompt appears on the second counted launch after a successful lookup. After Later it appears
 * again four launches on. After No, or after rating, it never appears again. A failed lookup
 * leaves nothing stored and is retried.
 */
#include "AppShellFixture.h"

#include "app/AppRater.h"
#include "platform/foundation/UrlOpener.h"
#include "platform/net/HttpServer.h"
#include "platform/ui/app/Application.h"

#include <QTest>
#include <QTimeZone>
#include <QUrlQuery>

namespace {

// The store's lookup service on loopback: answers every request with the body set here.
class FakeLookup {
public:
    FakeLookup()
    {
        // Listens on loopback only, at a port the server picks; address() reads that port.
        server.options().address = QHostAddress::LocalHost;
        server.setHandler([this](net::HttpExchange &exchange) {
            requests << exchange.request().target;
            // With drop set, the exchange is aborted with no response, which is the "connection
            // dropped" case.
            if (drop) {
                exchange.abort();
                return;
            }
            exchange.respond(net::HttpResponse::bytes(status, body, "application/json"));
        });
        // ok records whether listening worked; each test that uses the server asserts it first.
        ok = server.listen();
    }
    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.port()); }

    net::HttpServer server;
    bool ok = false;
    int status = 200;
    // The default answer carries one result whose trackId the first test expects to be stored as
    // "1234567890".
    QByteArray body = R"({"resultCount":1,"results":[{"trackId":1234567890,"trackName":"Murmelo"}]})";
    bool drop = false;
    QList<QByteArray> requests;
};

class AppRaterTest : public AppShellTest {
protected:
    void SetUp() override
    {
        AppShellTest::SetUp();
        urls = std::make_shared<foundation::RecordingUrlOpener>();
        home.env().set<foundation::UrlOpener>(urls);
        // A fixed clock, so firstLaunchKey can be compared exactly.
        home.setNow(QDateTime(QDate(2031, 3, 4), QTime(10, 0), QTimeZone::utc()));
        rater = std::make_unique<AppRater>();
        // The launch's thresholds.
        rater->setDaysUntilPrompt(0);
        // A prompt after two launches with no days to wait; after Later, after four more launches.
        rater->setLaunchesUntilPrompt(2);
        rater->setRemindMeDaysUntilPrompt(0);
        rater->setRemindMeLaunchesUntilPrompt(4);
    }
    void TearDown() override
    {
        rater.reset();
        ui::Testing::processEvents();
        AppShellTest::TearDown();
    }
    void configure(const QString &lookup, const QString &store = "https://store.example")
    {
        writeConfiguration(QStringLiteral("[rating]\nlookup_address=%1\nstore_address=%2\n").arg(lookup, store).toUtf8());
    }
    // Counts a launch and lets a lookup it starts finish.
    void launch()
    {
        rater->appLaunched();
        // Waits up to 10 seconds, and only when the launch started a lookup.
        if (rater->isLookingUp()) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !rater->isLookingUp(); }, 10000));
        }
        ui::Testing::processEvents();
    }
    void answer(const QString &title)
    {
        ASSERT_NE(ui::AlertController::topAlert(), nullptr);
        ASSERT_TRUE(ui::AlertController::topAlert()->tapAction(title));
        ui::Testing::processEvents();
    }
    qint64 launchCount() { return defaults().integerForKey("launchCount"); }

    std::shared_ptr<foundation::RecordingUrlOpener> urls;
    std::unique_ptr<AppRater> rater;
};

TEST_F(AppRaterTest, TheSecondLaunchAsksAfterLookingUpTheStoreIdentifier)
{
    FakeLookup lookup;
    ASSERT_TRUE(lookup.ok);
    configure(lookup.address());

    // The first launch counts 1, below the threshold of 2, so no lookup and no alert.
    launch();
    EXPECT_EQ(launchCount(), 1);
    EXPECT_TRUE(lookup.requests.isEmpty());
    EXPECT_EQ(topAlertTitle(), "");

    // The second launch reaches the threshold, so the identifier is looked up before the alert
    // shows.
    launch();
    ASSERT_EQ(lookup.requests.size(), 1);
    const QUrl asked(QString::fromLatin1(lookup.requests[0]));
    EXPECT_EQ(asked.path(), "/lookup");
    EXPECT_EQ(QUrlQuery(asked).queryItemValue("bundleId"), "org.murmelo.Murmelo");
    EXPECT_EQ(QUrlQuery(asked).queryItemValue("country"), "tr");
    EXPECT_EQ(defaults().stringForKey("itunesAppID"), "1234567890");
    auto *alert = ui::AlertController::topAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Rate Murmelo");
    EXPECT_EQ(alert->message(), "If you like this application please rate. Thanks for your support.");
    QStringList titles;
    for (const ui::AlertAction &a : alert->actions())
        titles << a.title();
    EXPECT_EQ(titles, QStringList({"No", "Let's Rate It", "Later"}));

    // A return to the foreground while it is up asks no second time.
    launch();
    EXPECT_EQ(ui::AlertController::presentedAlerts().size(), 1);

    answer("Let's Rate It");
    // The link is store_address, then "/app/id", then the stored identifier.
    EXPECT_EQ(urls->opened(), QList<QUrl>{QUrl("https://store.example/app/id1234567890")});
    EXPECT_TRUE(defaults().boolForKey("dontShowAgain"));
    const qint64 counted = launchCount();
    launch();
    EXPECT_EQ(launchCount(), counted); // nothing is counted any more
}

TEST_F(AppRaterTest, LaterAsksAgainAfterFourMoreLaunchesAndNoNeverAgain)
{
    // With the identifier already known, no lookup is made, so the address given to configure is
    // never contacted.
    defaults().setString("itunesAppID", "42");
    configure("http://127.0.0.1:9"); // not asked: the identifier is known
    launch();
    launch();
    // Later resets launchCount to 0 and restarts firstLaunchKey at the current time.
    answer("Later");
    EXPECT_TRUE(defaults().boolForKey("remindMeLater"));
    EXPECT_FALSE(defaults().boolForKey("dontShowAgain"));
    EXPECT_EQ(launchCount(), 0);
    EXPECT_EQ(defaults().dateForKey("firstLaunchKey"), home.env().currentDateTime());

    // Launches 1 to 3 after Later stay below the four needed; the fourth launch prompts.
    for (int i = 1; i <= 3; ++i) {
        launch();
        EXPECT_EQ(topAlertTitle(), "") << i;
    }
    launch();
    EXPECT_EQ(topAlertTitle(), "Rate Murmelo");
    answer("No");
    EXPECT_TRUE(defaults().boolForKey("dontShowAgain"));
    EXPECT_FALSE(defaults().boolForKey("remindMeLater"));
    EXPECT_EQ(launchCount(), 0);
    for (int i = 0; i < 6; ++i)
        launch();
    EXPECT_EQ(launchCount(), 0);
    EXPECT_EQ(topAlertTitle(), "");
}

TEST_F(AppRaterTest, DaysCountFromTheFirstCountedLaunch)
{
    defaults().setString("itunesAppID", "42");
    rater->setDaysUntilPrompt(3);
    const QDateTime start = home.env().currentDateTime();
    launch();
    launch();
    EXPECT_EQ(defaults().dateForKey("firstLaunchKey"), start);
    EXPECT_EQ(topAlertTitle(), "");
    // One second short of three days, the launch count of 3 alone does not prompt.
    home.setNow(start.addDays(3).addSecs(-1));
    launch();
    EXPECT_EQ(topAlertTitle(), "");
    // At exactly three days the prompt shows.
    home.setNow(start.addDays(3));
    launch();
    EXPECT_EQ(topAlertTitle(), "Rate Murmelo");
}

TEST_F(AppRaterTest, AFailedLookupShowsNothingAndTheNextLaunchTriesAgain)
{
    FakeLookup lookup;
    ASSERT_TRUE(lookup.ok);
    configure(lookup.address());
    const struct {
        const char *name;
        int status;
        QByteArray body;
        bool drop;
    } failures[] = {
        {"connection dropped", 200, "", true},
        {"server error", 500, "oops", false},
        {"not JSON", 200, "<html>", false},
        {"no results", 200, R"({"resultCount":0})", false},
        {"empty results", 200, R"({"results":[]})", false},
        {"null id", 200, R"({"results":[{"trackId":null}]})", false},
        {"id that is no number", 200, R"({"results":[{"trackId":"1/../../evil?x"}]})", false},
    };
    // Below the threshold, so no request is made; each later launch tries the lookup again because
    // no identifier is stored.
    launch();
    for (const auto &f : failures) {
        lookup.status = f.status;
        lookup.body = f.body;
        lookup.drop = f.drop;
        const qsizetype before = lookup.requests.size();
        launch();
        EXPECT_GT(lookup.requests.size(), before) << f.name;
        EXPECT_EQ(topAlertTitle(), "") << f.name;
        EXPECT_EQ(defaults().stringForKey("itunesAppID"), "") << f.name;
        EXPECT_FALSE(defaults().boolForKey("remindMeLater")) << f.name;
    }
    // Failures never reset the count: 1 plus 7 failing launches gives 8.
    EXPECT_EQ(launchCount(), 1 + qint64(std::size(failures)));
}

TEST_F(AppRaterTest, WithoutALookupAddressThereIsNoPrompt)
{
    // No configuration is written here, so there is no lookup address; launches are still counted
    // but no lookup starts.
    launch();
    launch();
    launch();
    EXPECT_FALSE(rater->isLookingUp());
    EXPECT_EQ(topAlertTitle(), "");
    EXPECT_EQ(launchCount(), 3);
}

TEST_F(AppRaterTest, EveryReturnToTheForegroundCounts)
{
    ui::Application app;
    // Each return to the foreground counts as a launch, so two returns give 2.
    app.enterBackground();
    app.enterForeground();
    app.enterBackground();
    app.enterForeground();
    EXPECT_EQ(launchCount(), 2);
}

} // namespace
