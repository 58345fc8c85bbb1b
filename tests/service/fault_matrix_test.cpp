// A misbehaving storage service, one fault per row: every exchange ends, within its time limits,
// in its documented result, and `tarnwell open` in its documented exit code.
#include "../cli_runner.h"
#include "fixture_server.h"

#include "backend/api_requests/api_calls.h"
#include "core/errors.h"

#include <QCoroTask>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cstdio>

using namespace tarnwell::core;

using namespace std::chrono_literals;

using tarnwell::net::ExchangeFailure;

namespace {

using Answer = FixtureServer::Answer;

QByteArray head(const QByteArray& fields)
{
    return "HTTP/1.1 200 OK\r\n" + fields + "\r\n";
}

// A body of zeros that inflates a thousandfold: zlib data as the "deflate" coding carries it.
QByteArray deflateBomb()
{
    return qCompress(QByteArray(64 << 20, '\0'), 9).sliced(4); // without qCompress's length prefix
}

// About 50 KB of fields: many, but within the head's cap.
QByteArray manyHeaders()
{
    QByteArray fields;
    for (int i = 0; i < 3'000; ++i) {
        fields += "X-Field-" + QByteArray::number(i) + ": v\r\n";
    }
    return fields;
}

struct Row {
    const char* fault;
    Answer answer;
    // The documented result: an HTTP status (with its body when given), or -1 and the reason.
    int status;
    ExchangeFailure failure;
    QByteArray body = {};
    int exitCode = 8;       // of `tarnwell open`; 0 for rows that need the short time limits to end soon
    bool textFails = false; // the body cannot be read as text under its declared charset
    // The total limit: a few seconds, but room for 256 MiB to pass on a slow (sanitizer) build.
    std::chrono::milliseconds total = 3s;
    // The idle limit: short, so that stalls end soon; longer where the client itself is busy.
    std::chrono::milliseconds idle = 500ms;
    Answer after = {}; // served at /files/after, where a row's redirect leads
};

} // namespace

TEST(FaultMatrix, EveryFaultEndsInItsDocumentedResult)
{
    const qint64 overCap = ApiManager::kMaxBodyBytes + (1 << 20);
    const Answer redirectAfter{
        FixtureServer::response(302, "text/html", "moved", "Location: /files/after\r\n")};
    const Row rows[] = {
        {"reset mid-body",
         {.raw = head("Content-Length: 1000\r\n") + "partial", .reset = true},
         -1,
         ExchangeFailure::Interrupted},
        {"no response at all", {{}}, -1, ExchangeFailure::BadResponse},
        {"stall before the headers", {.close = false, .stall = true}, -1, ExchangeFailure::Stalled, {}, 0},
        {"stall mid-body",
         {.raw = head("Content-Length: 1000\r\n") + "partial", .close = false},
         -1,
         ExchangeFailure::Stalled,
         {},
         0},
        {"headers dripped, a byte per 50 ms",
         {.dripped = FixtureServer::response(200, "", "x")},
         -1,
         ExchangeFailure::Stalled,
         {},
         0},
        // Each byte comes well within the idle limit: only the total one ends this.
        {"body dripped, a byte per 50 ms",
         {.raw = head("Content-Length: 1000\r\n"), .dripped = QByteArray(1000, 'x')},
         -1,
         ExchangeFailure::Stalled,
         {},
         0},
        {"six redirects",
         {FixtureServer::response(302, "", "", "Location: /files/fault\r\n")},
         -1,
         ExchangeFailure::TooManyRedirects},
        {"body shorter than announced",
         {head("Content-Length: 1000\r\n") + "only a little"},
         -1,
         ExchangeFailure::Interrupted},
        {"body longer than announced",
         {head("Content-Length: 5\r\n") + "helloEXTRA"},
         200,
         ExchangeFailure::None,
         "hello",
         8},
        {"chunked body",
         {head("Transfer-Encoding: chunked\r\n") + "5\r\nhello\r\n0\r\n\r\n"},
         200,
         ExchangeFailure::None,
         "hello",
         8},
        {"bad chunk size",
         {head("Transfer-Encoding: chunked\r\n") + "zz\r\nhello\r\n0\r\n\r\n"},
         -1,
         ExchangeFailure::BadResponse},
        {"deflate bomb",
         {head("Content-Encoding: deflate\r\n") + deflateBomb()},
         -1,
         ExchangeFailure::BadResponse},
        {"announced body over the cap",
         {.raw = head("Content-Length: " + QByteArray::number(overCap) + "\r\n") + "x", .close = false},
         -1,
         ExchangeFailure::BodyTooLarge},
        {"body over the cap, no length",
         {.raw = head("Connection: close\r\n"), .fill = overCap},
         -1,
         ExchangeFailure::BodyTooLarge,
         {},
         8,
         false,
         120s},
        {"charset that lies",
         {FixtureServer::response(200, "text/plain; charset=utf-8", "\xC3(")},
         200,
         ExchangeFailure::None,
         "\xC3(",
         8,
         true},
        {"three thousand header fields",
         {head(manyHeaders() + "Content-Length: 2\r\n") + "ok"},
         200,
         ExchangeFailure::None,
         "ok",
         8,
         false,
         10s,
         10s},
        {"gzip body that was not asked for",
         {head("Content-Encoding: gzip\r\nContent-Length: 3\r\n") + "\x1f\x8b\x08"},
         -1,
         ExchangeFailure::BadResponse},
        {"partial content that was not asked for",
         {FixtureServer::response(206, "", "part", "Content-Range: bytes 0-3/100\r\n")},
         -1,
         ExchangeFailure::BadResponse},
        {"redirect without Location",
         {FixtureServer::response(302, "", "")},
         -1,
         ExchangeFailure::BadResponse},
        {"two different lengths",
         {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc"},
         -1,
         ExchangeFailure::BadResponse},
        {"a length and a transfer coding",
         {head("Content-Length: 1000\r\nTransfer-Encoding: chunked\r\n") + "5\r\nhello\r\n0\r\n\r\n"},
         -1,
         ExchangeFailure::BadResponse},
        {"garbage status line", {"HTTP/1.1 two hundred\r\n\r\nbody"}, -1, ExchangeFailure::BadResponse},
        {"an HTTP/0.9 answer", {"just a body, no status line"}, -1, ExchangeFailure::BadResponse},
        {"redirect to file:",
         {FixtureServer::response(302, "", "", "Location: file:///etc/passwd\r\n")},
         -1,
         ExchangeFailure::BadResponse},
        {"negative length", {head("Content-Length: -1\r\n") + "abc"}, -1, ExchangeFailure::BadResponse},
        {"a length with a sign", {head("Content-Length: +2\r\n") + "ok"}, -1, ExchangeFailure::BadResponse},
        {"a length in hexadecimal",
         {head("Content-Length: 0x2\r\n") + "ok"},
         -1,
         ExchangeFailure::BadResponse},
        // The head is read up to its cap, never to the end of what the peer sends.
        {"a megabyte in one header field",
         {head("X-Big: " + QByteArray(1 << 20, 'a') + "\r\nContent-Length: 2\r\n") + "ok"},
         -1,
         ExchangeFailure::BadResponse},
        {"a gigabyte of short header fields",
         {.raw = "HTTP/1.1 200 OK\r\n", .close = false, .fill = qint64{1} << 30, .fillLine = "X-F: v\r\n"},
         -1,
         ExchangeFailure::BadResponse},
        {"interim answers, then the real one",
         {"HTTP/1.1 102 Processing\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </style.css>; "
          "rel=preload\r\n\r\n" +
          FixtureServer::response(200, "", "fine")},
         200,
         ExchangeFailure::None,
         "fine",
         8},
        // Beyond what a 64-bit length holds: far beyond the cap, never read as a small number.
        {"a length of 2^64",
         {head("Content-Length: 18446744073709551616\r\n") + "ok"},
         -1,
         ExchangeFailure::BodyTooLarge},
        {"a length of 2^64 + 2",
         {head("Content-Length: 18446744073709551618\r\n") + "ok"},
         -1,
         ExchangeFailure::BodyTooLarge},
        // The redirect's fields are not the answer's, and the answer's framing is checked as ever.
        {.fault = "a length and a transfer coding after a redirect",
         .answer = redirectAfter,
         .status = -1,
         .failure = ExchangeFailure::BadResponse,
         .after = {head("Content-Length: 1000\r\nTransfer-Encoding: chunked\r\n") +
                   "5\r\nhello\r\n0\r\n\r\n"}},
        {.fault = "a body shorter than announced after a redirect",
         .answer = redirectAfter,
         .status = -1,
         .failure = ExchangeFailure::Interrupted,
         .after = {head("Content-Length: 89462\r\n") + "short"}},
        {.fault = "a length with a sign after a redirect",
         .answer = redirectAfter,
         .status = -1,
         .failure = ExchangeFailure::BadResponse,
         .after = {head("Content-Length: +5\r\n") + "hello"}},
        {"interim status as the answer",
         {"HTTP/1.1 102 Processing\r\n\r\n"},
         -1,
         ExchangeFailure::BadResponse},
        {"HTTP error status",
         {FixtureServer::response(503, "text/plain", "busy")},
         503,
         ExchangeFailure::None,
         "busy",
         7},
    };

    FixtureServer server;
    std::printf("| fault | result | time |\n|---|---|---|\n");
    for (const Row& row : rows) {
        const Answer answer = row.answer;
        server.routes["/files/fault"] = [answer](const QByteArray&) { return answer; };
        server.routes["/files/after"] = [after = row.after](const QByteArray&) { return after; };
        qputenv("TARNWELL_STORAGE_ORIGIN", server.origin().toUtf8());
        // Short limits, so that a stall or a drip ends in a second or a few.
        ApiManager::instance().setTimeLimits({2s, row.idle, row.total});

        QElapsedTimer clock;
        clock.start();
        const ApiCallResponse r = QCoro::waitFor(GetDataAkordCall::call(QStringLiteral("fault")));
        const qint64 ms = clock.elapsed();
        EXPECT_EQ(r.statusCode(), row.status) << row.fault << ": " << r.failureText().toStdString();
        EXPECT_EQ(r.failure(), row.failure) << row.fault << ": " << r.failureText().toStdString();
        std::printf("| %s | %d %s (%s) | %lld ms |\n", row.fault, r.statusCode(), describe(r.failure()),
                    qPrintable(r.failureText()), static_cast<long long>(ms));
        if (row.status == -1) {
            EXPECT_FALSE(r.rawResponse()) << row.fault;
        } else {
            ASSERT_TRUE(r.rawResponse()) << row.fault;
            EXPECT_EQ(r.rawResponse()->body, row.body) << row.fault;
            if (row.textFails) {
                EXPECT_THROW(r.bodyText(), FormatError) << row.fault;
            } else {
                EXPECT_NO_THROW(r.bodyText()) << row.fault;
            }
        }
        EXPECT_LT(ms, row.total.count() + 10'000) << row.fault << ": far beyond its time limits";
    }
    ApiManager::instance().setTimeLimits(ApiManager::kDefaultTimeLimits);

    // The command keeps its own (long) limits, so only the rows that end without them.
    for (const Row& row : rows) {
        if (row.exitCode == 0) {
            continue;
        }
        const Answer answer = row.answer;
        server.routes["/files/fault"] = [answer](const QByteArray&) { return answer; };
        server.routes["/files/after"] = [after = row.after](const QByteArray&) { return after; };
        const CliRun run = runTarnwell({QStringLiteral("open"), QStringLiteral("fault"),
                                        QStringLiteral("--key-file"), QStringLiteral("/dev/null")},
                                       {}, server.origin());
        EXPECT_EQ(run.exitCode, row.exitCode) << row.fault << ": " << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << row.fault;
        if (row.status == -1) {
            EXPECT_TRUE(run.err.contains(describe(row.failure)))
                << row.fault << ": " << run.err.toStdString();
        }
    }
}
