/*
 * Exercises the loopback OAuth sign-in flow against a fake authorization server mounted under
 * "/oauth" on a local HTTP server, with a fake browser whose opened URLs, last page and visit
 * switch the tests read and set. The fixture starts that server on IPv4 loopback and points the
 * client config's authorize, token and revoke URLs at it. Each test builds an OAuthLoopbackFlow
 * from the config or an altered copy, runs it through signIn, which blocks until the single result
 * callback, and then checks the result, the fake's exchange counters, what the browser was sent
 * and whether the flow's own listener port is still open. The static PKCE helpers are tested on
 * their own.
 */
#include "CloudTestSupport.h"

#include "platform/net/OAuthLoopbackFlow.h"
#include "platform/services/fake/FakeAuthorizationServer.h"

#include <QTcpSocket>
#include <QUrlQuery>

using namespace cloudtest;
using net::OAuthError;
using net::OAuthLoopbackFlow;
using net::OAuthResult;
using services::fake::FakeAuthorizationServer;

namespace {

class OAuthFlowTest : public ::testing::Test {
protected:
    // The server must be listening before port() is read, because every config URL embeds that
    // port; an ASSERT failure here stops the test before any flow is built.
    void SetUp() override
    {
        server.options().address = QHostAddress::LocalHost;
        server.setHandler([this](net::HttpExchange &ex) {
            // Requests the fake does not claim under "/oauth" get a plain 404 rather than hanging.
            if (!auth.handle(ex, "/oauth"))
                ex.respond(net::HttpResponse::bytes(404, "no"));
        });
        ASSERT_TRUE(server.listen());
        // Set to the same value as config.clientId below, so the fake and the flow name one
        // client.
        auth.clientId = "installed-app";
        const QString base = QStringLiteral("http://127.0.0.1:%1/oauth").arg(server.port());
        config.authorizationUrl = QUrl(base + "/authorize");
        config.tokenUrl = QUrl(base + "/token");
        config.revocationUrl = QUrl(base + "/revoke");
        config.clientId = "installed-app";
        config.scopes = {"files.read", "files.write"};
    }

    // Starts the flow and waits for its one callback; if none arrives, the EXPECT fails and a
    // Network result with an empty credential is returned, so the caller's checks fail instead of
    // reading an empty optional.
    OAuthResult signIn(OAuthLoopbackFlow &flow)
    {
        std::optional<OAuthResult> result;
        flow.start([&](const OAuthResult &r) { result = r; });
        EXPECT_TRUE(await(result));
        return result.value_or(OAuthResult{OAuthError::Network, "no answer", {}});
    }

    // A connection within one second counts as open; the tests use this to prove the flow's
    // listener has closed.
    static bool portOpen(quint16 port, const QHostAddress &address = QHostAddress::LocalHost)
    {
        QTcpSocket s;
        s.connectToHost(address, port);
        return s.waitForConnected(1000);
    }

    testsupport::TestEnvironment home;
    net::HttpServer server;
    FakeAuthorizationServer auth;
    services::fake::FakeBrowser browser;
    net::OAuthClientConfig config;
};

TEST_F(OAuthFlowTest, SignsInWithPkceAndStateThroughAOneShotLoopbackListener)
{
    OAuthLoopbackFlow flow(config);
    quint16 listenerPort = 0;
    // Captures the listener's port from the redirect URL before the browser follows it, so it can
    // be probed after the flow ends.
    browser.beforeRedirect = [&](QUrl &url) { listenerPort = quint16(url.port()); };
    const OAuthResult r = signIn(flow);
    ASSERT_TRUE(r.ok()) << r.message.toStdString();
    EXPECT_FALSE(r.credential.accessToken.isEmpty());
    EXPECT_FALSE(r.credential.refreshToken.isEmpty());
    EXPECT_TRUE(r.credential.expiresAt.isValid());
    EXPECT_EQ(auth.codeExchanges, 1); // the server checked the verifier against the challenge

    // What the browser was sent to.
    ASSERT_EQ(browser.opened().size(), 1);
    const QUrlQuery q(browser.opened().first());
    EXPECT_EQ(q.queryItemValue("code_challenge_method"), "S256");
    // 43 characters is the unpadded base64url length of a 32-byte SHA-256 digest: 32 bytes × 4/3
    // rounds up to 43.
    EXPECT_EQ(q.queryItemValue("code_challenge").size(), 43);
    EXPECT_GE(q.queryItemValue("state").size(), 32);
    // FullyDecoded turns the encoded separator back into a space, so the two configured scopes
    // arrive joined by one space.
    EXPECT_EQ(q.queryItemValue("scope", QUrl::FullyDecoded), "files.read files.write");
    const QUrl redirect(q.queryItemValue("redirect_uri", QUrl::FullyDecoded));
    EXPECT_EQ(redirect.host(), "127.0.0.1");
    EXPECT_EQ(redirect.port(), listenerPort);
    // The browser's last page is the one the loopback listener served after taking the redirect.
    EXPECT_TRUE(browser.lastBody().contains("Sign-in complete"));

    // The listener took one answer and is gone.
    EXPECT_FALSE(portOpen(listenerPort));
    EXPECT_FALSE(flow.isRunning());

    // A second sign-in has a new state and a new challenge.
    const QString firstState = auth.lastState, firstChallenge = auth.lastChallenge;
    // The same flow object is started again, so start must draw a fresh state and verifier on each
    // run.
    ASSERT_TRUE(signIn(flow).ok());
    EXPECT_NE(auth.lastState, firstState);
    EXPECT_NE(auth.lastChallenge, firstChallenge);
}

TEST_F(OAuthFlowTest, ListensOnLoopbackOnlyAndIgnoresOtherPaths)
{
    OAuthLoopbackFlow flow(config);
    // With the browser not following the link, the listener stays open for the raw requests this
    // test sends itself.
    browser.visit = false;
    std::optional<OAuthResult> result;
    flow.start([&](const OAuthResult &r) { result = r; });
    // redirectUri carries the listener's port right after start; zero would mean nothing is
    // listening.
    const quint16 port = quint16(flow.redirectUri().port());
    ASSERT_NE(port, 0);
    EXPECT_TRUE(portOpen(port));
    // The IPv6 loopback connection is refused, showing the listener is bound to IPv4 loopback
    // alone.
    EXPECT_FALSE(portOpen(port, QHostAddress::LocalHostIPv6));

    // A stray request (a favicon) is answered 404 and does not end the sign-in.
    QTcpSocket stray;
    stray.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(stray.waitForConnected(1000));
    stray.write("GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // Waits up to five seconds for either a reply or the connection closing, so a listener that
    // drops the request without answering also ends the wait and fails the 404 check.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return stray.bytesAvailable() > 0 || stray.state() != QAbstractSocket::ConnectedState; }, 5000));
    EXPECT_TRUE(stray.readAll().startsWith("HTTP/1.1 404"));
    EXPECT_TRUE(flow.isRunning());
    EXPECT_FALSE(result.has_value());

    // Cancelling delivers Cancelled through the callback given to start and shuts the listener.
    flow.cancel();
    ASSERT_TRUE(await(result));
    EXPECT_EQ(result->error, OAuthError::Cancelled);
    EXPECT_FALSE(portOpen(port));
}

TEST_F(OAuthFlowTest, RefusedSignInsExchangeNothingAndCloseTheListener)
{
    struct Case {
        const char *name;
        FakeAuthorizationServer::Consent consent;
        bool visit;
        OAuthError expected;
        int exchanges; // successful code exchanges at the server
        int refused;   // refused code exchanges
    };
    // A forged state is rejected by the flow before any exchange, so both counters stay 0; a code
    // bound to another verifier reaches the token endpoint and is refused once; a denial and an
    // unvisited page both end as Cancelled.
    const Case cases[] = {
        {"forged state", FakeAuthorizationServer::Consent::ForgeState, true, OAuthError::StateMismatch, 0, 0},
        {"code for another verifier", FakeAuthorizationServer::Consent::ForeignCode, true, OAuthError::InvalidGrant, 0, 1},
        {"user refuses", FakeAuthorizationServer::Consent::Deny, true, OAuthError::Cancelled, 0, 0},
        {"window closed, timed out", FakeAuthorizationServer::Consent::Approve, false, OAuthError::Cancelled, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auth.consent = c.consent;
        // The fake outlives each iteration, so its counters are reset to make each case's
        // expectations its own.
        auth.codeExchanges = 0;
        auth.refusedExchanges = 0;
        browser.visit = c.visit;
        net::OAuthClientConfig cfg = config;
        // The short timeout lets the unvisited case end as Cancelled after half a second.
        cfg.signInTimeoutMs = 500;
        OAuthLoopbackFlow flow(cfg);
        const OAuthResult r = signIn(flow);
        EXPECT_EQ(r.error, c.expected) << r.message.toStdString();
        EXPECT_FALSE(r.credential.isValid());
        EXPECT_EQ(auth.codeExchanges, c.exchanges);
        EXPECT_EQ(auth.refusedExchanges, c.refused);
        // redirectUri still reports the finished flow's port, which is how the closed listener is
        // probed.
        EXPECT_FALSE(portOpen(quint16(flow.redirectUri().port())));
    }
}

TEST_F(OAuthFlowTest, ConfigurationFaultsAreClearErrorsBeforeAnyBrowser)
{
    struct Case {
        const char *name;
        std::function<void(net::OAuthClientConfig &)> change;
        OAuthError expected;
    };
    const Case cases[] = {
        {"no client id", [](auto &c) { c.clientId = "  "; }, OAuthError::NotConfigured},
        {"no token address", [](auto &c) { c.tokenUrl = QUrl(); }, OAuthError::NotConfigured},
        {"plain http to another host", [](auto &c) { c.tokenUrl = QUrl("http://tokens.example.com/token"); },
         OAuthError::InsecureEndpoint},
        {"plain http sign-in page", [](auto &c) { c.authorizationUrl = QUrl("http://login.example.com/auth"); },
         OAuthError::InsecureEndpoint},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        net::OAuthClientConfig cfg = config;
        c.change(cfg);
        OAuthLoopbackFlow flow(cfg);
        EXPECT_EQ(signIn(flow).error, c.expected);
    }
    // Checked once after every case: no configuration fault got as far as opening the browser.
    EXPECT_TRUE(browser.opened().isEmpty());
}

TEST_F(OAuthFlowTest, RefreshKeepsTheRefreshTokenAndADeadOneIsInvalidGrant)
{
    OAuthLoopbackFlow flow(config);
    const OAuthResult signedIn = signIn(flow);
    ASSERT_TRUE(signedIn.ok());

    std::optional<OAuthResult> refreshed;
    flow.refresh(signedIn.credential.refreshToken, [&](const OAuthResult &r) { refreshed = r; });
    ASSERT_TRUE(await(refreshed));
    ASSERT_TRUE(refreshed->ok()) << refreshed->message.toStdString();
    EXPECT_NE(refreshed->credential.accessToken, signedIn.credential.accessToken);
    // The refresh gives a new access token but hands back the same refresh token.
    EXPECT_EQ(refreshed->credential.refreshToken, signedIn.credential.refreshToken);

    std::optional<std::pair<bool, QString>> revoked;
    // Revoking the refreshed credential also kills the original refresh token, which is equal to
    // it, so the next refresh gets InvalidGrant.
    flow.revoke(refreshed->credential, [&](bool ok, const QString &m) { revoked = std::make_pair(ok, m); });
    ASSERT_TRUE(await(revoked));
    EXPECT_TRUE(revoked->first);

    std::optional<OAuthResult> dead;
    flow.refresh(signedIn.credential.refreshToken, [&](const OAuthResult &r) { dead = r; });
    ASSERT_TRUE(await(dead));
    EXPECT_EQ(dead->error, OAuthError::InvalidGrant);
}

TEST_F(OAuthFlowTest, RoutedRedirectIsTakenOnlyWhenItComesBack)
{
    OAuthLoopbackFlow flow(config);
    QList<QUrl> routed;
    QList<bool> takenForeign;
    // The route stands for the app's URL handling: a foreign URL first, then the redirect.
    flow.setRedirectRoute([&](const QUrl &url) {
        routed << url;
        QUrl forged = url;
        forged.setQuery("code=forged&state=forged");
        // Same host and port with a different code and state, and a URL on another port, are both
        // refused.
        takenForeign << flow.handleRedirectUrl(forged) << flow.handleRedirectUrl(QUrl("http://127.0.0.1:1/?code=x"));
        EXPECT_TRUE(flow.handleRedirectUrl(url));
        EXPECT_FALSE(flow.handleRedirectUrl(url)); // once
    });
    const OAuthResult r = signIn(flow);
    ASSERT_TRUE(r.ok()) << r.message.toStdString();
    ASSERT_EQ(routed.size(), 1);
    EXPECT_EQ(routed[0].host(), "127.0.0.1");
    EXPECT_TRUE(QUrlQuery(routed[0]).hasQueryItem("code"));
    EXPECT_EQ(takenForeign, QList<bool>({false, false}));
    EXPECT_EQ(browser.lastStatus(), 200); // the browser still gets the listener's page

    // A route that never hands the redirect back leaves the sign-in waiting.
    std::optional<OAuthResult> pending;
    flow.setRedirectRoute([&](const QUrl &url) { routed << url; });
    flow.start([&](const OAuthResult &x) { pending = x; });
    // Waits until the second start has pushed its redirect through the route, then shows that
    // without handing it back no result arrives within 300 ms.
    ASSERT_TRUE(waitUntil([&] { return routed.size() == 2; }));
    EXPECT_FALSE(await(pending, 300));
    EXPECT_TRUE(flow.handleRedirectUrl(routed[1]));
    ASSERT_TRUE(await(pending));
    EXPECT_TRUE(pending->ok()) << pending->message.toStdString();
}

TEST(OAuthPkce, ChallengeIsTheS256OfTheVerifier)
{
    // RFC 7636, appendix B.
    EXPECT_EQ(OAuthLoopbackFlow::codeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              QByteArray("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    // The verifier is 43 characters from the base64url alphabet and differs on each call.
    const QByteArray v = OAuthLoopbackFlow::makeCodeVerifier();
    EXPECT_EQ(v.size(), 43);
    EXPECT_NE(v, OAuthLoopbackFlow::makeCodeVerifier());
    for (char c : v)
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_');
}

} // namespace
