/*
 * Checks that the cloud transport trusts a TLS server only when the server's certificate chains to
 * CA certificates given to the transport and matches the URL's host, and that a refused connection
 * never carries the bearer token. TlsServer listens on loopback, answers every request with
 * "hello" and records each Authorization header it receives. StaticToken supplies a fixed token,
 * and get sends one GET and waits for its completion. Each case builds a fresh transport and
 * compares the server's header count before and after the call to tell whether a request arrived.
 */
#include "CloudTestSupport.h"

#include "platform/net/CloudTransport.h"
#include "support/TestCertificates.h"

using namespace cloudtest;
using Kind = net::TransferError::Kind;

namespace {

// Completes synchronously with the same token every time; a rejection completes with an empty
// token, so the transport gets no replacement.
class StaticToken : public net::AccessTokenSource {
public:
    void accessToken(Completion done) override { done({QStringLiteral("tls-secret-token"), {}}); }
    void tokenRejected(const QString &, Completion done) override { done({QString(), {}}); }
};

// An HTTPS server on 127.0.0.1 that answers "hello" and records what reached it.
struct TlsServer {
    explicit TlsServer(const testsupport::TestCertificates &certificates)
    {
        server.options().address = QHostAddress::LocalHost;
        server.options().tls = certificates.serverConfiguration();
        server.setHandler([this](net::HttpExchange &ex) {
            authorizations << ex.request().header("Authorization");
            ex.respond(net::HttpResponse::bytes(200, "hello", "text/plain"));
        });
        EXPECT_TRUE(server.listen());
    }
    QUrl url(const QString &host = QStringLiteral("127.0.0.1")) const
    {
        return QUrl(QStringLiteral("https://%1:%2/x").arg(host).arg(server.port()));
    }
    net::HttpServer server;
    QList<QByteArray> authorizations;
};

// Marked retry-safe so the transport may retry a failed attempt. If the completion never comes,
// await fails the test and a default-constructed pair is returned rather than an empty optional
// being read.
std::pair<net::ApiResponse, net::TransferError> get(net::CloudTransport &transport, const QUrl &url)
{
    net::ApiRequest request;
    request.method = "GET";
    request.url = url;
    request.retrySafe = true;
    std::optional<std::pair<net::ApiResponse, net::TransferError>> r;
    transport.send(request, [&](const net::ApiResponse &a, const net::TransferError &e) { r = {a, e}; });
    EXPECT_TRUE(await(r));
    return r.value_or(std::pair<net::ApiResponse, net::TransferError>{});
}

} // namespace

TEST(TransportTls, TrustsOnlyTheGivenAuthorityForTheRightName)
{
    testsupport::TestEnvironment home;
    const auto &ours = testsupport::TestCertificates::shared();
    ASSERT_TRUE(ours.ok()) << ours.error().toStdString();
    const auto strangers = testsupport::TestCertificates::makeOther();
    ASSERT_TRUE(strangers->ok()) << strangers->error().toStdString();

    TlsServer trusted(ours);
    TlsServer untrusted(*strangers);

    struct Case {
        const char *what;
        const TlsServer &server;
        QString host;
        bool giveCa;
        bool works;
    };
    const Case cases[] = {
        {"our CA, by address", trusted, QStringLiteral("127.0.0.1"), true, true},
        {"our CA, by name", trusted, QStringLiteral("localhost"), true, true},
        {"no extra CA: the system store does not know it", trusted, QStringLiteral("127.0.0.1"), false, false},
        {"a certificate from an authority nobody gave", untrusted, QStringLiteral("127.0.0.1"), true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        net::CloudTransport transport({c.server.url(c.host)}, std::make_shared<StaticToken>());
        net::RetryPolicy p;
        // Retries of the refused cases wait from a 10 ms base, which keeps those cases quick.
        p.baseDelayMs = 10;
        transport.setRetryPolicy(p);
        if (c.giveCa)
            transport.setCaCertificates(ours.caCertificates());
        // The trusted server serves three cases, so only the growth of its list belongs to this
        // case.
        const qsizetype before = c.server.authorizations.size();
        const auto [answer, error] = get(transport, c.server.url(c.host));
        if (c.works) {
            EXPECT_TRUE(error.ok()) << error.message.toStdString();
            EXPECT_EQ(answer.body, "hello");
            ASSERT_EQ(c.server.authorizations.size(), before + 1);
            EXPECT_EQ(c.server.authorizations.last(), "Bearer tls-secret-token");
        } else {
            EXPECT_EQ(error.kind, Kind::Insecure) << error.message.toStdString();
            // Refused before any request (and so any token) was sent.
            EXPECT_EQ(c.server.authorizations.size(), before);
        }
    }
}
