// The service client against real servers on 127.0.0.1.
#include "fixture_server.h"
#include "serve_process.h"

#include "backend/api_requests/api_calls.h"
#include "core/errors.h"
#include "core/sealing.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tarnwell::core;

using namespace std::chrono_literals;

using tarnwell::net::ExchangeFailure;

namespace {

ApiCallResponse fetch(const QString& origin, const QString& id)
{
    qputenv("TARNWELL_STORAGE_ORIGIN", origin.toUtf8());
    return QCoro::waitFor(GetDataAkordCall::call(id));
}

ApiCallResponse get(const QString& url, const ApiValueMap& query = {})
{
    return QCoro::waitFor(
        ApiManager::instance().makeApiCall(QStringLiteral("test"), ApiCallType::GET, url, {}, query));
}

void expectNoResponse(const ApiCallResponse& r, const char* why)
{
    EXPECT_EQ(r.statusCode(), -1) << why;
    EXPECT_FALSE(r.rawResponse()) << why;
    EXPECT_FALSE(r.decodedBody()) << why;
    EXPECT_FALSE(r.isSuccess()) << why;
    EXPECT_EQ(r.bodyText(), QStringLiteral("null")) << why;
}

class ServiceClient : public testing::Test {
  protected:
    void TearDown() override { ApiManager::instance().setTimeLimits(ApiManager::kDefaultTimeLimits); }
    FixtureServer server;
};

} // namespace

TEST_F(ServiceClient, SendsOneGetWithTheIdAsOnePathSegment)
{
    struct Case {
        QString id;
        QByteArray target;
    };
    const Case cases[] = {
        {QStringLiteral("abc123"), "/files/abc123"},
        {QStringLiteral("x/y?z#w v"), "/files/x%2Fy%3Fz%23w%20v"},
        {QStringLiteral("é\U0001F600"), "/files/%C3%A9%F0%9F%98%80"},
        {QStringLiteral("a-b_c~d"), "/files/a-b_c~d"},
        {QString(), "/files/"},
    };
    for (const Case& c : cases) {
        server.requests.clear();
        fetch(server.origin(), c.id);
        ASSERT_EQ(server.requests.size(), 1) << c.target.constData();
        const QList<QByteArray> lines = server.requests.first().split('\n');
        EXPECT_EQ(lines.first().trimmed(), "GET " + c.target + " HTTP/1.1");
        EXPECT_TRUE(lines.contains("Accept: octet-stream\r")) << server.requests.first().constData();
    }
    // "." and ".." would be turned into dot segments by the HTTP client: nothing is sent.
    server.requests.clear();
    for (const char* dots : {".", ".."}) {
        expectNoResponse(fetch(server.origin(), QString::fromLatin1(dots)), dots);
    }
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(ServiceClient, AnswersBecomeResponses)
{
    server.routes["/files/json404"] = [](const QByteArray&) {
        return FixtureServer::Answer{FixtureServer::response(404, "application/json", R"({"error":"gone"})")};
    };
    server.routes["/files/plain"] = [](const QByteArray&) {
        return FixtureServer::Answer{FixtureServer::response(200, "text/plain", "not json")};
    };
    server.routes["/files/latin1"] = [](const QByteArray&) {
        return FixtureServer::Answer{FixtureServer::response(200, "", "\xC3\xA9")};
    };
    server.routes["/files/badutf8"] = [](const QByteArray&) {
        return FixtureServer::Answer{
            FixtureServer::response(200, "application/json; charset=UTF-8", "\"\xFF\"")};
    };
    server.routes["/files/null"] = [](const QByteArray&) {
        return FixtureServer::Answer{FixtureServer::response(200, "application/json", "null")};
    };

    const ApiCallResponse notFound = fetch(server.origin(), QStringLiteral("json404"));
    EXPECT_EQ(notFound.statusCode(), 404);
    EXPECT_FALSE(notFound.isSuccess());
    ASSERT_TRUE(notFound.decodedBody());
    EXPECT_EQ((*notFound.decodedBody())["error"], "gone");

    const ApiCallResponse plain = fetch(server.origin(), QStringLiteral("plain"));
    EXPECT_TRUE(plain.isSuccess());
    EXPECT_FALSE(plain.decodedBody());
    EXPECT_EQ(plain.bodyText(), QStringLiteral("not json"));
    EXPECT_EQ(plain.rawResponse()->headers.value("content-type"), "text/plain");

    const ApiCallResponse latin1 = fetch(server.origin(), QStringLiteral("latin1"));
    EXPECT_EQ(latin1.bodyText(), QStringLiteral("\u00C3\u00A9"));

    const ApiCallResponse bad = fetch(server.origin(), QStringLiteral("badutf8"));
    EXPECT_EQ(bad.statusCode(), 200);
    EXPECT_FALSE(bad.decodedBody());
    EXPECT_THROW(bad.bodyText(), FormatError);

    EXPECT_FALSE(fetch(server.origin(), QStringLiteral("null")).decodedBody()); // JSON null is no body
}

TEST_F(ServiceClient, FollowsAtMostFiveRedirects)
{
    // /hop/N redirects to /hop/N-1; /hop/0 answers.
    server.routes["/hop"] = [](const QByteArray& target) {
        const int left = target.split('=').last().toInt();
        if (left == 0) {
            return FixtureServer::Answer{FixtureServer::response(200, "text/plain", "arrived")};
        }
        const QByteArray next = "Location: /hop?left=" + QByteArray::number(left - 1) + "\r\nX-Hop: 1\r\n";
        return FixtureServer::Answer{FixtureServer::response(302, "text/html", "moved", next)};
    };
    const ApiCallResponse five = get(server.origin() + QStringLiteral("/hop?left=5"));
    EXPECT_EQ(five.statusCode(), 200) << five.failureText().toStdString();
    EXPECT_EQ(five.bodyText(), QStringLiteral("arrived"));
    // The answer's own fields, none of the redirects'.
    EXPECT_EQ(five.rawResponse()->headers.value("content-type"), "text/plain");
    EXPECT_EQ(five.rawResponse()->headers.value("content-length"), "7");
    EXPECT_FALSE(five.rawResponse()->headers.contains("x-hop"));
    expectNoResponse(get(server.origin() + QStringLiteral("/hop?left=6")), "six redirects");
}

TEST_F(ServiceClient, AppendsQueryParametersAndAddsAMissingScheme)
{
    const ApiValueMap query{{QStringLiteral("a"), 1}, {QStringLiteral("b c"), QStringLiteral("x/y!*")}};
    struct Case {
        QString path;
        ApiValueMap query;
        QByteArray target;
    };
    const Case cases[] = {
        {QStringLiteral("/q"), query, "/q?a=1&b%20c=x%2Fy!*"},
        {QStringLiteral("/q?k=v"), query, "/q?k=v&a=1&b%20c=x%2Fy!*"},
        {QStringLiteral("/q?k=v"), {}, "/q?k=v"},
    };
    for (const Case& c : cases) {
        server.requests.clear();
        get(server.origin() + c.path, c.query);
        ASSERT_EQ(server.requests.size(), 1);
        EXPECT_EQ(server.requests.first().split('\r').first(), "GET " + c.target + " HTTP/1.1");
    }
    EXPECT_EQ(ApiManager::asQueryParams({{QStringLiteral("k"), QStringLiteral("é ~'()")}}),
              QStringLiteral("k=%C3%A9%20~'()"));

    // Without "http" in front the URL gets "https://": the plain server sees a TLS handshake, and
    // never answers it.
    ApiManager::instance().setTimeLimits({1s, 1s, 10s});
    server.requests.clear();
    server.routes.clear();
    expectNoResponse(get(QStringLiteral("127.0.0.1:%1/x").arg(server.port())), "https to a plain server");
    EXPECT_TRUE(server.requests.isEmpty() || !server.requests.first().startsWith("GET"));
    expectNoResponse(get(QStringLiteral("http://exa mple.com:port/")), "unparseable URL");
}

TEST_F(ServiceClient, FailuresOfTheExchangeGiveMinusOneAndKeepTheirReason)
{
    server.routes["/files/cut"] = [](const QByteArray&) {
        return FixtureServer::Answer{"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nonly a little"};
    };
    server.routes["/files/stall"] = [](const QByteArray&) { return FixtureServer::Answer{{}, false, true}; };
    server.routes["/files/slow"] = [](const QByteArray&) {
        return FixtureServer::Answer{"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nstarted", false};
    };
    server.routes["/files/loop"] = [](const QByteArray&) {
        return FixtureServer::Answer{FixtureServer::response(302, "", "", "Location: /files/loop\r\n")};
    };
    ApiManager::instance().setTimeLimits({2s, 500ms, 10s});

    // A port that nobody listens on.
    const QString closedOrigin = FixtureServer::closedOrigin();

    struct Case {
        QString origin, id;
        ExchangeFailure failure;
    };
    const Case cases[] = {
        {server.origin(), QStringLiteral("cut"), ExchangeFailure::Interrupted},
        {server.origin(), QStringLiteral("stall"), ExchangeFailure::Stalled},
        {server.origin(), QStringLiteral("slow"), ExchangeFailure::Stalled},
        {server.origin(), QStringLiteral("loop"), ExchangeFailure::TooManyRedirects},
        {server.origin(), QStringLiteral(".."), ExchangeFailure::NotSent},
        {closedOrigin, QStringLiteral("x"), ExchangeFailure::Refused},
        {QStringLiteral("http://exa mple.com:port"), QStringLiteral("x"), ExchangeFailure::InvalidUrl},
    };
    for (const Case& c : cases) {
        const ApiCallResponse r = fetch(c.origin, c.id);
        expectNoResponse(r, qPrintable(c.id));
        EXPECT_EQ(r.failure(), c.failure) << c.id.toStdString() << ": " << r.failureText().toStdString();
        EXPECT_FALSE(r.failureText().isEmpty()) << c.id.toStdString();
    }
    EXPECT_EQ(fetch(server.origin(), QStringLiteral("nothing-here")).failure(),
              ExchangeFailure::None); // a 404
}

TEST_F(ServiceClient, GivesUpWhenNoConnectionIsMade)
{
    // A listening socket whose queue is full and which never accepts: the handshake never completes.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) { // fill the accept queue
        const int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(filler);
    }
    // No idle or total limit at all: only the connection limit can end this exchange.
    ApiManager::instance().setTimeLimits({300ms, 0ms, 0ms});
    const ApiCallResponse r =
        fetch(QStringLiteral("http://127.0.0.1:%1").arg(ntohs(address.sin_port)), QStringLiteral("x"));
    expectNoResponse(r, "connection never made");
    EXPECT_EQ(r.failure(), ExchangeFailure::TimedOut) << r.failureText().toStdString();
    for (const int fd : fillers) {
        close(fd);
    }
    close(listener);
}

// A transaction ID is fetched from the gateways in turn: past one that cannot be reached, is too
// slow, fails (5xx) or lacks the transaction (404), never past one that answered 2xx.
TEST_F(ServiceClient, TransactionIdsComeFromTheGatewaysInTurn)
{
    const QString tx = QStringLiteral("bNbA3TEQVL60xlgCcqdz4ZPHFZ711cZ3hmkpGttDt_U");
    const QString key = QStringLiteral("s3cret");
    const QByteArray record = R"({"uid":"d1","title":"kept"})";
    const QByteArray sealed = *sealStringAES(record, key);
    QTemporaryDir root;
    {
        QFile file(root.filePath(tx));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(sealed);
    }
    ServeProcess second({QStringLiteral("--root"), root.path()});
    ASSERT_FALSE(second.origin.isEmpty());
    ApiManager::instance().setTimeLimits({2s, 500ms, 10s});
    const QByteArray path = "/" + tx.toLatin1();
    const auto answer = [](FixtureServer::Answer a) { return [a](const QByteArray&) { return a; }; };
    const QString closed = FixtureServer::closedOrigin();

    struct Case {
        const char* why;
        QString first;
        std::optional<FixtureServer::Answer> firstAnswer; // none: a 404
    };
    const Case cases[] = {
        {"refused", closed, std::nullopt},
        {"time-out", server.origin(), FixtureServer::Answer{{}, false, true}},
        {"500", server.origin(), FixtureServer::Answer{FixtureServer::response(500, "text/plain", "down")}},
        {"404", server.origin(), std::nullopt},
    };
    for (const Case& c : cases) {
        server.routes.clear();
        server.requests.clear();
        if (c.firstAnswer) {
            server.routes[path] = answer(*c.firstAnswer);
        }
        // A trailing slash on an origin is dropped; blanks of any kind separate them.
        qputenv("TARNWELL_STORAGE_GATEWAYS", (c.first + QStringLiteral("/ \t") + second.origin).toUtf8());
        // Through a sink, as the command unseals it...
        UnsealingSink sink;
        const ApiCallResponse streamed = QCoro::waitFor(GetDataAkordCall::call(tx, &sink));
        const auto text = unsealedAnswer(streamed, sink, key);
        ASSERT_TRUE(text) << c.why << ": " << failureLineWithDetail(text.error()).toStdString();
        EXPECT_EQ(text->toUtf8(), record) << c.why;
        // ...and whole, as the desktop program takes it.
        const ApiCallResponse whole = QCoro::waitFor(GetDataAkordCall::call(tx));
        EXPECT_EQ(whole.statusCode(), 200) << c.why << ": " << whole.failureText().toStdString();
        EXPECT_EQ(whole.bodyText().toLatin1(), sealed) << c.why;
        // In no more room than it fills: its wipe goes over the whole room, which would otherwise
        // bring up to as much memory again into use.
        EXPECT_EQ(whole.rawResponse()->body.capacity(), sealed.size()) << c.why;
        if (c.first == server.origin()) {
            ASSERT_FALSE(server.requests.isEmpty()) << c.why;
            EXPECT_TRUE(server.requests.first().startsWith(QByteArray("GET " + path + " HTTP/1.1"))) << c.why;
        }
    }

    // A link to the transaction names it too; a redirect to another origin is followed.
    server.routes.clear();
    server.routes[path] = answer(FixtureServer::Answer{FixtureServer::response(
        302, "", "", "Location: " + second.origin.toLatin1() + "/raw/" + tx.toLatin1() + "\r\n")});
    qputenv("TARNWELL_STORAGE_GATEWAYS", server.origin().toUtf8());
    const ApiCallResponse redirected = QCoro::waitFor(GetDataAkordCall::call(QStringLiteral("ar://") + tx));
    EXPECT_EQ(redirected.statusCode(), 200) << redirected.failureText().toStdString();
    EXPECT_EQ(redirected.bodyText().toLatin1(), sealed);

    // A 2xx is the answer even when it does not unseal: the second gateway is not asked.
    server.routes[path] = answer(FixtureServer::Answer{FixtureServer::response(200, "", "[\"not sealed\"]")});
    qputenv("TARNWELL_STORAGE_GATEWAYS", (server.origin() + u' ' + closed).toUtf8());
    UnsealingSink sink;
    const ApiCallResponse notSealed = QCoro::waitFor(GetDataAkordCall::call(tx, &sink));
    EXPECT_EQ(notSealed.statusCode(), 200);
    const auto failed = unsealedAnswer(notSealed, sink, key);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().reason, FailureReason::DamagedAnswer)
        << failureLineWithDetail(failed.error()).toStdString();

    // When every gateway fails, the reason is the last one's, naming it.
    server.routes.clear();
    qputenv("TARNWELL_STORAGE_GATEWAYS", (server.origin() + u' ' + closed).toUtf8());
    const ApiCallResponse none = QCoro::waitFor(GetDataAkordCall::call(tx));
    expectNoResponse(none, "no gateway has it");
    EXPECT_EQ(none.failure(), ExchangeFailure::Refused);
    EXPECT_TRUE(none.failureText().startsWith(closed + u':')) << none.failureText().toStdString();
    qputenv("TARNWELL_STORAGE_GATEWAYS", (closed + u' ' + server.origin()).toUtf8());
    EXPECT_EQ(QCoro::waitFor(GetDataAkordCall::call(tx)).statusCode(), 404);
    qunsetenv("TARNWELL_STORAGE_GATEWAYS");
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // The last exchange's objects are released with deleteLater(): they go, and the client's
    // network thread with them, before the application object does.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}
