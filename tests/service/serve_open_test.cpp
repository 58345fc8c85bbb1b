// `tarnwell serve` and `tarnwell open` as processes, and HTTPS with a certificate authority of the
// test's own.
#include "../cli_runner.h"
#include "fixture_server.h"
#include "serve_process.h"

#include "backend/api_requests/api_calls.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

using tarnwell::net::ExchangeFailure;

namespace {

// A missing origin is passed on as an empty string. `seal` and `field` run that way here, since
// they work on local files, while `open` and `fetch` are each given the server they should ask.
CliRun runCommand(const QStringList& args, const QString& origin = {})
{
    return runTarnwell(args, {}, origin);
}

// Replaces what the file held, and the file is closed when the function returns, so a process
// started next sees the whole content. The ASSERT leaves only this function: if the file cannot be
// opened the test is marked as failed, but the caller goes on.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// One raw request line to the server, exactly as written; the status code of the answer.
int rawStatus(const QString& origin, const QByteArray& target)
{
    // A bare socket, because a URL class may tidy up dots and percent escapes before they reach
    // the server, and those are what the targets are about. The result is -1 without a connection
    // and 0 when no status line came, so neither can pass for a 200 or a 404.
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), QUrl(origin).port());
    if (!socket.waitForConnected(5000)) {
        return -1;
    }
    socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    // The status line is enough: "HTTP/1.1 404 ..." split at spaces has "404" at index 1. The loop
    // also ends when the server closes or is silent for five seconds.
    while (!answer.contains("\r\n") && socket.waitForReadyRead(5000)) {
        answer += socket.readAll();
    }
    return answer.split(' ').value(1).toInt();
}

// A fresh folder for each test, so one test may overwrite doc-1 without touching the next. Only
// `root` is served; the key, the plain record and the file "outside" lie beside it, and `link`
// inside the root points at "outside". The document doc-1 is made by the `seal` command itself, so
// `open` is tested against what `seal` really writes.
class ServeAndOpen : public testing::Test {
  protected:
    void SetUp() override
    {
        root = dir.filePath(QStringLiteral("root"));
        QDir().mkpath(root);
        key = dir.filePath(QStringLiteral("key"));
        writeFile(key, "s3cret\n");
        const QString record = dir.filePath(QStringLiteral("record.json"));
        // The title is five bytes but four characters, as the accented letter takes two bytes in
        // UTF-8. The verbose run of `open` counts on this when it expects "title: [4 characters]".
        writeFile(record, "{\"uid\":\"d1\",\"title\":\"Caf\xC3\xA9\",\"createdTime\":\"2026-01-02\","
                          "\"description\":\"a doc\",\"location\":\"Quay 4\",\"imageBase64Stringed\":\"" +
                              kPicture.toBase64() + "\"}");
        const CliRun sealed = runCommand({QStringLiteral("seal"), QStringLiteral("--key-file"), key, record});
        ASSERT_EQ(sealed.exitCode, 0);
        writeFile(root + QStringLiteral("/doc-1"), sealed.out);
        writeFile(dir.filePath(QStringLiteral("outside")), "secret outside the root");
        QFile::link(dir.filePath(QStringLiteral("outside")), root + QStringLiteral("/link"));
    }

    // The length is given by hand: 8 bytes of PNG signature and 21 of text make 29. It has to
    // follow any change to the literal, or the array is cut short or reads past its end.
    const QByteArray kPicture = QByteArray("\x89PNG\r\n\x1a\n-not-really-a-picture", 29);
    QTemporaryDir dir;
    QString root, key;
};

} // namespace

TEST_F(ServeAndOpen, ServesFilesOfItsFolderAndNothingElse)
{
    ServeProcess serve({QStringLiteral("--root"), root});
    ASSERT_FALSE(serve.origin.isEmpty());
    EXPECT_EQ(rawStatus(serve.origin, "/files/doc-1"), 200);
    // As a gateway does, a file named by a transaction ID also at /<txId> and /raw/<txId>.
    const QByteArray tx = "bNbA3TEQVL60xlgCcqdz4ZPHFZ711cZ3hmkpGttDt_U";
    const QByteArray linkTx = "LINKTEQVL60xlgCcqdz4ZPHFZ711cZ3hmkpGttDt_U";
    writeFile(root + u'/' + QString::fromLatin1(tx), "by transaction");
    QFile::link(dir.filePath(QStringLiteral("outside")), root + u'/' + QString::fromLatin1(linkTx));
    // One file under three addresses: the bare ID, /raw/ and /files/.
    for (const QByteArray& target : QByteArrayList{"/" + tx, "/raw/" + tx, "/files/" + tx}) {
        EXPECT_EQ(rawStatus(serve.origin, target), 200) << target.constData();
    }
    // Near misses of the gateway addresses: a further path segment, a slash at the end, and an ID
    // of 42 characters where the real one has 43.
    for (const QByteArray& target :
         QByteArrayList{"/raw/" + tx + "/x", "/" + tx + "/", "/raw/" + tx.chopped(1), "/" + linkTx,
                        "/raw/" + linkTx, "/raw/%2E%2E"}) {
        EXPECT_EQ(rawStatus(serve.origin, target), 404) << target.constData();
    }
    // Ways of naming something other than a regular file directly in the root: parent folders,
    // plain or escaped (%2E is a dot, %2F a slash, %5C a backslash), an empty name, the root
    // itself, a symbolic link, a path below a file, and a NUL byte. The targets /doc-1 and
    // /raw/doc-1 name a file that exists, but its name is no transaction ID, so only /files/ may
    // serve it.
    for (const QByteArray target :
         {"/files/..", "/files/%2e%2e", "/files/%2E%2E", "/files/..%2Foutside", "/files/%2E%2E%2Foutside",
          "/files/..%5Coutside", "/files/a\\b", "/files/", "/files/.", "/files/link", "/files/doc-1/x",
          "/doc-1", "/raw/doc-1", "/files/../outside", "/files/%00"}) {
        EXPECT_EQ(rawStatus(serve.origin, target), 404) << target.constData();
    }
    // A second service on the same port says why it cannot listen, with an exit code of its own.
    const QString port = serve.origin.section(u':', -1);
    // The port is the text after the origin's last colon, so the second process asks for the very
    // port that the first still holds. The first must not be stopped before this run has ended.
    const CliRun second =
        runCommand({QStringLiteral("serve"), QStringLiteral("--root"), root, QStringLiteral("--port"), port});
    EXPECT_EQ(second.exitCode, 11) << second.err.toStdString();
    EXPECT_TRUE(
        second.err.contains(QByteArray("cannot listen on 127.0.0.1:").append(port.toUtf8()).append(": ")))
        << second.err.toStdString();
    EXPECT_TRUE(second.err.contains("in use")) << second.err.toStdString();
    // The log is looked at after the server has ended, when no request can add to it any more.
    EXPECT_EQ(serve.stop(), 0); // SIGTERM ends it cleanly
    EXPECT_TRUE(serve.log.contains("GET /files/doc-1 200 ")) << serve.log.constData();
    EXPECT_FALSE(serve.log.contains("Caf")); // bodies are never logged
}

TEST_F(ServeAndOpen, ServeHoldsUpAgainstManySlowOrIdleClients)
{
    // 5 MiB and three bytes. The "end" marks the tail, and the comparison below takes in the blank
    // line after the headers and the whole file, so a missing, doubled or extra byte fails the
    // test.
    const QByteArray big = QByteArray(5 << 20, 'b') + "end";
    writeFile(root + QStringLiteral("/big"), big);
    // 64 descriptors, and a hundred clients that connect and say nothing.
    ServeProcess serve(
        {QStringLiteral("--root"), root, QStringLiteral("--idle-timeout"), QStringLiteral("0.5")}, 64);
    ASSERT_FALSE(serve.origin.isEmpty());
    const quint16 port = QUrl(serve.origin).port();
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < 100; ++i) {
        // The vector keeps the sockets alive to the end of the test. Without it each would be
        // destroyed, and its connection closed, before the real client arrives.
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QStringLiteral("127.0.0.1"), port);
    }
    // All of them in before the real client (a connect may start late), within a few seconds.
    QElapsedTimer connecting;
    connecting.start();
    for (const auto& socket : idle) {
        // The hundred waits share one budget of five seconds: after 4,200 ms the next socket may
        // take 800 ms more. The lower bound of 1 matters because Qt takes a timeout of -1 as no
        // limit at all, and 5,000 - 5,001 would give just that.
        socket->waitForConnected(static_cast<int>(std::max<qint64>(1, 5'000 - connecting.elapsed())));
    }
    // The idle ones are closed in turn, and a real request gets its answer; asked to close, the
    // server closes after the whole file, sent in slices.
    QTcpSocket client;
    client.connectToHost(QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(client.waitForConnected(5000));
    client.write("GET /files/big HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    client.waitForBytesWritten(5000);
    QByteArray answer;
    QElapsedTimer patience;
    patience.start();
    // The end of the answer is told by the server closing the connection, not by a byte count, so
    // a connection kept open shows up as a failure after 30 seconds instead of a test that hangs.
    while (client.state() == QAbstractSocket::ConnectedState && patience.elapsed() < 30'000) {
        client.waitForReadyRead(1000);
        answer += client.readAll();
    }
    // Bytes that came together with the close may still be in the socket's buffer once the loop
    // has seen the state change.
    answer += client.readAll();
    EXPECT_EQ(client.state(), QAbstractSocket::UnconnectedState) << "the server kept the connection open";
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.left(100).toStdString();
    EXPECT_TRUE(answer.endsWith(QByteArray("\r\n\r\n" + big))) << answer.size();

    // Without "Connection: close" one connection carries several requests, and is closed once idle.
    QTcpSocket keepAlive;
    keepAlive.connectToHost(QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(keepAlive.waitForConnected(5000));
    int answers = 0;
    // The second request goes out on the same connection once the first answer has shown its
    // start: the end of the headers followed by the opening characters of a sealed document. A
    // server that closed after one answer would leave the count at 1.
    for (int i = 0; i < 2; ++i) {
        keepAlive.write("GET /files/doc-1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QByteArray got;
        while (!got.contains("\r\n\r\n[\"$") && keepAlive.waitForReadyRead(5000)) {
            got += keepAlive.readAll();
        }
        answers += got.startsWith("HTTP/1.1 200");
    }
    EXPECT_EQ(answers, 2);
    // The state is asked first because waitForDisconnected returns false on a socket that is
    // already unconnected, and with an idle time of half a second the server may have closed it by
    // now.
    EXPECT_TRUE(keepAlive.state() == QAbstractSocket::UnconnectedState ||
                keepAlive.waitForDisconnected(10'000));
    EXPECT_EQ(serve.process.state(), QProcess::Running);
}

TEST_F(ServeAndOpen, OpenRunsTheWholeRoad)
{
    ServeProcess serve({QStringLiteral("--root"), root});
    const QString picture = dir.filePath(QStringLiteral("picture.png"));
    const CliRun ok = runCommand({QStringLiteral("open"), QStringLiteral("doc-1"),
                                  QStringLiteral("--key-file"), key, QStringLiteral("--picture"), picture},
                                 serve.origin);
    EXPECT_EQ(ok.exitCode, 0) << ok.err.toStdString();
    // Neither the uid nor the picture is among the printed lines; the picture goes to its own
    // file, compared below with the bytes that went into the record before Base64.
    EXPECT_EQ(ok.out, "title: Caf\xC3\xA9\ncreatedTime: 2026-01-02\ndescription: a doc\nlocation: Quay 4\n");
    QFile written(picture);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), kPicture);

    const CliRun fields =
        runCommand({QStringLiteral("open"), QStringLiteral("doc-1"), QStringLiteral("--key-file"), key,
                    QStringLiteral("--field"), QStringLiteral("$.uid"), QStringLiteral("--field"),
                    QStringLiteral("$.missing"), QStringLiteral("--verbose")},
                   serve.origin);
    EXPECT_EQ(fields.exitCode, 0);
    // The record lines carry no values by default.
    EXPECT_TRUE(fields.out.startsWith("UID: [2 characters]\ntitle: [4 characters]\n"))
        << fields.out.left(200).toStdString();
    // The values asked for with --field come last, one a line and in the order of the options. A
    // path that finds nothing prints null and leaves the exit code at 0.
    EXPECT_TRUE(fields.out.endsWith("\nd1\nnull\n"));

    struct Case {
        const char* why;
        QStringList args;
        QString origin;
        int exitCode;
        const char* message;
    };
    const QString wrongKey = dir.filePath(QStringLiteral("wrong"));
    writeFile(wrongKey, "not-it");
    // The exit code tells the kinds of failure apart: 4 for the key or the decryption, 5 for the
    // query, 7 for a document that is not there. The message for ".." is checked without an HTTP
    // status, unlike the one for an unknown ID.
    const Case cases[] = {
        {"wrong key",
         {QStringLiteral("doc-1"), QStringLiteral("--key-file"), wrongKey},
         serve.origin,
         4,
         "Wrong key, or the document is damaged."},
        {"unknown ID",
         {QStringLiteral("nope"), QStringLiteral("--key-file"), key},
         serve.origin,
         7,
         "No document with this ID. (HTTP 404)"},
        {"an ID that names no file",
         {QStringLiteral(".."), QStringLiteral("--key-file"), key},
         serve.origin,
         7,
         "No document with this ID."},
        {"bad query",
         {QStringLiteral("doc-1"), QStringLiteral("--key-file"), key, QStringLiteral("--field"),
          QStringLiteral("$[")},
         serve.origin,
         5,
         "invalid JSONPath"},
    };
    for (const Case& c : cases) {
        const CliRun run = runCommand(QStringList{QStringLiteral("open")} + c.args, c.origin);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.why;
        EXPECT_TRUE(run.out.isEmpty()) << c.why;
        EXPECT_TRUE(run.err.contains(c.message)) << c.why << ": " << run.err.toStdString();
    }
    // The origin is copied first, so the last run asks the port that the server has just given up
    // and is refused there.
    const QString origin = serve.origin;
    serve.stop();
    const CliRun down = runCommand(
        {QStringLiteral("open"), QStringLiteral("doc-1"), QStringLiteral("--key-file"), key}, origin);
    EXPECT_EQ(down.exitCode, 8);
    EXPECT_TRUE(down.err.contains("Cannot reach the storage service: the connection was refused."))
        << down.err.toStdString();
}

// Each way `open` can end early says truly why: the words both programs use, then what exactly
// happened. The key is never echoed.
TEST_F(ServeAndOpen, OpenSaysTrulyWhy)
{
    // This server lives in the test's own thread and answers from signals, so its answers go out
    // only while events are being processed. The commands run below therefore depend on runCommand
    // keeping the event loop going while it waits.
    FixtureServer server;
    QFile sealed(root + QStringLiteral("/doc-1"));
    ASSERT_TRUE(sealed.open(QIODevice::ReadOnly));
    const QByteArray body = sealed.readAll();
    server.routes["/files/doc"] = [body](const QByteArray&) {
        return FixtureServer::Answer{FixtureServer::response(200, "", body)};
    };
    // The header promises 1000 bytes, 13 follow, and the connection is then closed, as `close` is
    // true by default. The client is left 987 bytes short.
    server.routes["/files/cut"] = [](const QByteArray&) {
        return FixtureServer::Answer{"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nonly a little"};
    };
    // The target redirects to itself, so whatever number of hops the client allows is used up. The
    // extra header needs its own line end, since response() puts the next header straight after
    // it.
    server.routes["/files/loop"] = [](const QByteArray&) {
        return FixtureServer::Answer{FixtureServer::response(302, "", "", "Location: /files/loop\r\n")};
    };
    for (const int status : {403, 500, 503}) {
        // `status` is captured by value because the handler runs long after this loop's variable
        // is gone.
        server.routes["/files/" + QByteArray::number(status)] = [status](const QByteArray&) {
            return FixtureServer::Answer{FixtureServer::response(status, "", "no")};
        };
    }
    const QString closedOrigin = FixtureServer::closedOrigin();

    struct Case {
        QString origin, id;
        QByteArray key;
        int exitCode;
        const char* words;
    };
    const QByteArray goodKey = "s3cret";
    // Exit code 8 stands for no complete answer, 7 for an answer with an error status, 4 for a key
    // that cannot be used or does not fit. The name under .invalid is reserved and never resolves,
    // "missing" has no route and so gets the fixture's 404, and 33 characters are one more than a
    // key may have.
    const Case cases[] = {
        {closedOrigin, QStringLiteral("x"), goodKey, 8,
         "Cannot reach the storage service: the connection was refused."},
        {server.origin(), QStringLiteral("cut"), goodKey, 8,
         "The answer was incomplete or damaged: the connection broke off. ("},
        {server.origin(), QStringLiteral("loop"), goodKey, 8,
         "Cannot reach the storage service: too many redirects."},
        {QStringLiteral("http://no-such-host.invalid"), QStringLiteral("x"), goodKey, 8,
         "Cannot reach the storage service: the host was not found."},
        {server.origin(), QStringLiteral("missing"), goodKey, 7, "No document with this ID. (HTTP 404)"},
        {server.origin(), QStringLiteral("403"), goodKey, 7, "The storage service answered 403. (HTTP 403)"},
        {server.origin(), QStringLiteral("500"), goodKey, 7, "The storage service answered 500."},
        {server.origin(), QStringLiteral("503"), goodKey, 7, "The storage service answered 503."},
        {server.origin(), QStringLiteral("doc"), QByteArray(33, 'k'), 4,
         "The key cannot be used: over 32 characters, or a character outside ASCII. (the key is over 32 "
         "characters)"},
        {server.origin(), QStringLiteral("doc"), "cl\xC3\xA9", 4,
         "(the key holds a character outside ASCII)"},
        {server.origin(), QStringLiteral("doc"), "s3cre7", 4, "Wrong key, or the document is damaged."},
    };
    const QString keyFile = dir.filePath(QStringLiteral("case-key"));
    for (const Case& c : cases) {
        writeFile(keyFile, c.key + '\n');
        const CliRun run =
            runCommand({QStringLiteral("open"), c.id, QStringLiteral("--key-file"), keyFile}, c.origin);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.words;
        EXPECT_TRUE(run.out.isEmpty()) << c.words;
        EXPECT_TRUE(run.err.contains(c.words)) << c.words << ": " << run.err.toStdString();
        EXPECT_FALSE(run.err.contains("cancel")) << run.err.toStdString();
        // This works only while no key in the table is empty or part of the expected words: an
        // empty key would be found in any text.
        EXPECT_FALSE(run.err.contains(c.key)) << c.words << ": the key must never be echoed";
    }
}

TEST_F(ServeAndOpen, OpenReadsRecordsAsFieldDoesAndChecksItsWrites)
{
    // Records as `field` reads them: text that is not JSON is "not JSON", exit 6, for both commands.
    // Decrypted bytes that are neither UTF-8 (here a surrogate written as three bytes, CESU-8) nor,
    // one character per byte, a record are what a wrong key gives when its padding passes by chance:
    // `open` says so (exit 4); `field`, which reads a file, says "not JSON".
    struct Case {
        const char* why;
        QByteArray record;
        QStringList extra;
        int exitCode;
    };
    // An empty record means that the case uses doc-1 from SetUp and changes only the options. On
    // /dev/full every write fails for lack of space, which shows whether `open` notices that the
    // picture was not stored.
    const Case cases[] = {
        {"not UTF-8", "{\"title\":\"\xED\xA0\xBD\xED\xB8\x80\"}", {}, 4},
        {"not JSON", "uid: 1", {}, 6},
        {"not a document record", "{\"title\":\"no uid\"}", {}, 9},
        {"picture to a full device", {}, {QStringLiteral("--picture"), QStringLiteral("/dev/full")}, 3},
    };
    ServeProcess serve({QStringLiteral("--root"), root});
    for (const Case& c : cases) {
        const QString id = QStringLiteral("case");
        if (!c.record.isEmpty()) {
            const QString record = dir.filePath(QStringLiteral("case.json"));
            writeFile(record, c.record);
            const CliRun sealed = runCommand({QStringLiteral("seal"), QStringLiteral("--force"),
                                              QStringLiteral("--key-file"), key, record});
            ASSERT_EQ(sealed.exitCode, 0) << c.why;
            writeFile(root + u'/' + id, sealed.out);
            const CliRun field = runCommand({QStringLiteral("field"), QStringLiteral("$.title"), record});
            // The exit code of `field` follows from that of `open`. A record without a uid (9) is
            // still JSON with a title, so `field` succeeds with 0; bytes that are not UTF-8 (4)
            // are simply not JSON to it (6); and 6 stays 6.
            const int fieldExitCode = c.exitCode == 9 ? 0 : c.exitCode == 4 ? 6 : c.exitCode;
            EXPECT_EQ(field.exitCode, fieldExitCode) << c.why;
        }
        const QString doc = c.record.isEmpty() ? QStringLiteral("doc-1") : id;
        const CliRun run =
            runCommand(QStringList{QStringLiteral("open"), doc, QStringLiteral("--key-file"), key} + c.extra,
                       serve.origin);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.why << ": " << run.err.toStdString();
        // This holds for the full device too: the record itself is sound there, yet none of it may
        // be printed when the picture cannot be written.
        EXPECT_TRUE(run.out.isEmpty()) << c.why;
    }
}

// `fetch` writes the body exactly as it was served, in place of OUT only when all of it has come.
TEST_F(ServeAndOpen, FetchWritesTheBodyAsServed)
{
    const QString tx = QStringLiteral("bNbA3TEQVL60xlgCcqdz4ZPHFZ711cZ3hmkpGttDt_U");
    QFile sealed(root + QStringLiteral("/doc-1"));
    ASSERT_TRUE(sealed.open(QIODevice::ReadOnly));
    // The line end and the byte FF, which never occurs in UTF-8, would not survive newline
    // conversion or a decode and encode on the way, so equality with `body` shows that the bytes
    // pass through unchanged.
    const QByteArray body = sealed.readAll() + "\r\n\xFF trailing bytes kept"; // not even text
    writeFile(root + QStringLiteral("/doc-1"), body);
    writeFile(root + u'/' + tx, body);
    ServeProcess serve({QStringLiteral("--root"), root});
    ASSERT_FALSE(serve.origin.isEmpty());
    const auto fetch = [&](const QStringList& args, const QString& origin) {
        return runCommand(QStringList{QStringLiteral("fetch")} + args, origin);
    };
    // A file that cannot be opened gives "(none)", so a missing file is not mistaken for an empty
    // one.
    const auto contents = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
    };

    const QString out = dir.filePath(QStringLiteral("copy.sealed"));
    const CliRun toFile = fetch({QStringLiteral("doc-1"), out}, serve.origin);
    EXPECT_EQ(toFile.exitCode, 0) << toFile.err.toStdString();
    EXPECT_TRUE(toFile.out.isEmpty());
    EXPECT_EQ(contents(out), body);
    // Three ways to standard output: no OUT, "-" as OUT, and a whole URL in place of the ID.
    for (const QStringList& args :
         {QStringList{QStringLiteral("doc-1")}, QStringList{QStringLiteral("doc-1"), QStringLiteral("-")},
          QStringList{serve.origin + QStringLiteral("/files/doc-1")}}) {
        const CliRun toOut = fetch(args, serve.origin);
        EXPECT_EQ(toOut.exitCode, 0) << args.join(u' ').toStdString() << ": " << toOut.err.toStdString();
        EXPECT_EQ(toOut.out, body) << args.join(u' ').toStdString();
    }
    // A transaction ID from the gateways, past one that is down; the key is not asked for.
    qputenv("TARNWELL_STORAGE_GATEWAYS", (FixtureServer::closedOrigin() + u' ' + serve.origin).toUtf8());
    // The storage origin given here is not the test server, so the body has to come from the
    // gateway list, whose first entry refuses the connection and whose second is the server.
    const CliRun fromGateway = fetch({QStringLiteral("ar://") + tx}, QStringLiteral("http://127.0.0.1:1"));
    EXPECT_EQ(fromGateway.exitCode, 0) << fromGateway.err.toStdString();
    EXPECT_EQ(fromGateway.out, body);
    qputenv("TARNWELL_STORAGE_GATEWAYS", "arweave.net");
    // A bare transaction ID goes to the gateways as well. The entry without a scheme is refused as
    // wrong usage (2), although the storage origin passed along is a working one.
    const CliRun noScheme = fetch({tx}, serve.origin);
    EXPECT_EQ(noScheme.exitCode, 2);
    EXPECT_TRUE(noScheme.err.contains("the gateway \"arweave.net\" is not an origin"))
        << noScheme.err.toStdString();
    // Unset, the desktop program's preference names them (an INI list), as it does for that program.
    qunsetenv("TARNWELL_STORAGE_GATEWAYS");
    QDir().mkpath(dir.filePath(QStringLiteral("support/tarnwell")));
    writeFile(dir.filePath(QStringLiteral("support/tarnwell/preferences.ini")),
              "[General]\nstorageGateways=" + FixtureServer::closedOrigin().toUtf8() + ", " +
                  serve.origin.toUtf8() + "\n");
    qputenv("TARNWELL_SUPPORT_DIR", dir.filePath(QStringLiteral("support")).toUtf8());
    const CliRun fromPreference = fetch({tx}, serve.origin);
    EXPECT_EQ(fromPreference.exitCode, 0) << fromPreference.err.toStdString();
    EXPECT_EQ(fromPreference.out, body);
    qputenv("TARNWELL_STORAGE_GATEWAYS", FixtureServer::closedOrigin().toUtf8()); // over the preference
    // The preference still lists a server that has the file, so exit code 8 shows that the
    // variable replaces the list and is not merely put in front of it.
    const CliRun overridden = fetch({tx}, serve.origin);
    EXPECT_EQ(overridden.exitCode, 8) << overridden.err.toStdString();
    EXPECT_TRUE(overridden.err.contains("the connection was refused")) << overridden.err.toStdString();
    // The environment belongs to the whole process and is handed to each command started later, so
    // both variables have to go before the cases below and the tests that follow.
    qunsetenv("TARNWELL_STORAGE_GATEWAYS");
    qunsetenv("TARNWELL_SUPPORT_DIR");

    // On any failure OUT is left as it was, and nothing is printed.
    struct Case {
        const char* why;
        QStringList args;
        QString origin;
        int exitCode;
        const char* words;
    };
    writeFile(out, "kept");
    // Exit code 2 is for wrong arguments or origins, 3 for an output that cannot be written, 7 and
    // 8 as for `open`. OUT holds "kept" from here on and is compared after each case, including
    // those that write elsewhere or name no OUT.
    const Case cases[] = {
        {"unknown ID",
         {QStringLiteral("nope"), out},
         serve.origin,
         7,
         "No document with this ID. (HTTP 404)"},
        {"service down",
         {QStringLiteral("doc-1"), out},
         FixtureServer::closedOrigin(),
         8,
         "Cannot reach the storage service: the connection was refused."},
        {"no ID", {}, serve.origin, 2, "fetch needs a document ID"},
        {"too many", {QStringLiteral("doc-1"), out, out}, serve.origin, 2, "fetch needs a document ID"},
        {"origin without scheme",
         {QStringLiteral("doc-1"), out},
         QStringLiteral("127.0.0.1"),
         2,
         "is not an origin"},
        {"no such folder",
         {QStringLiteral("doc-1"), dir.filePath(QStringLiteral("none/copy"))},
         serve.origin,
         3,
         "cannot write "},
        {"full device",
         {QStringLiteral("doc-1"), QStringLiteral("/dev/full")},
         serve.origin,
         3,
         "cannot write /dev/full"},
    };
    for (const Case& c : cases) {
        const CliRun run = fetch(c.args, c.origin);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.why << ": " << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << c.why;
        EXPECT_TRUE(run.err.contains(c.words)) << c.why << ": " << run.err.toStdString();
        EXPECT_EQ(contents(out), "kept") << c.why;
    }
    // The pattern also matches hidden files and longer names that begin with copy.sealed, so a
    // leftover with a suffix would make the list longer than one.
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("copy.sealed*")}, QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("copy.sealed")}); // no temporary file left behind
}

TEST_F(ServeAndOpen, HttpsWithACertificateAuthorityOfTheTestsOwn)
{
    // A CA, and a certificate for 127.0.0.1 that it signs.
    const auto openssl = [&](std::initializer_list<const char*> words) {
        QStringList args;
        for (const char* word : words) {
            args << QString::fromLatin1(word);
        }
        QProcess process;
        // The bare file names in the calls below land in the test's folder and are removed with
        // it. If openssl cannot be started, waitForFinished returns false and the ASSERT at the
        // call stops the test.
        process.setWorkingDirectory(dir.path());
        process.start(QStringLiteral("openssl"), args);
        return process.waitForFinished(30'000) && process.exitCode() == 0;
    };
    // Clients match the address against this field, not against the CN. It holds the IP address
    // alone, which is why the same server reached as "localhost" is turned down further on.
    writeFile(dir.filePath(QStringLiteral("san.ext")), "subjectAltName=IP:127.0.0.1\n");
    // The option -nodes leaves the private keys unencrypted; otherwise openssl would ask for a
    // passphrase and the server would need one to load its key.
    ASSERT_TRUE(openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out",
                         "ca.pem", "-days", "2", "-subj", "/CN=Test CA"}));
    ASSERT_TRUE(openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out",
                         "server.csr", "-subj", "/CN=127.0.0.1"}));
    ASSERT_TRUE(openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                         "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "san.ext"}));

    ServeProcess serve({QStringLiteral("--root"), root, QStringLiteral("--tls-cert"),
                        dir.filePath(QStringLiteral("server.pem")), QStringLiteral("--tls-key"),
                        dir.filePath(QStringLiteral("server.key"))});
    ASSERT_TRUE(serve.origin.startsWith(u"https://"));
    // GetDataAkordCall is given only the ID and runs in this process, so the server it asks is
    // chosen through this variable, which is set anew before each change of address below.
    qputenv("TARNWELL_STORAGE_ORIGIN", serve.origin.toUtf8());

    // Not trusted yet: the handshake fails and nothing is fetched, and the command says why.
    const ApiCallResponse untrusted = QCoro::waitFor(GetDataAkordCall::call(QStringLiteral("doc-1")));
    // There is no HTTP status when the handshake fails, hence -1; the reason is in failure().
    EXPECT_EQ(untrusted.statusCode(), -1);
    EXPECT_EQ(untrusted.failure(), ExchangeFailure::TlsUntrusted);
    const CliRun refused = runCommand(
        {QStringLiteral("open"), QStringLiteral("doc-1"), QStringLiteral("--key-file"), key}, serve.origin);
    EXPECT_EQ(refused.exitCode, 8);
    EXPECT_TRUE(
        refused.err.contains("Cannot reach the storage service: the certificate's issuer is not trusted."))
        << refused.err.toStdString();

    // Trusted as OpenSSL's programs are told to: SSL_CERT_FILE names the certificates to trust, in
    // place of the system's.
    qputenv("SSL_CERT_FILE", dir.filePath(QStringLiteral("ca.pem")).toUtf8());
    // The same process was refused a moment ago, so this call succeeds only if the trusted
    // certificates are looked up again and not kept from the first attempt.
    const ApiCallResponse fetched = QCoro::waitFor(GetDataAkordCall::call(QStringLiteral("doc-1")));
    EXPECT_EQ(fetched.statusCode(), 200) << fetched.failureText().toStdString();
    EXPECT_TRUE(fetched.bodyText().startsWith(u"[\"$"));
    const CliRun opened = runCommand(
        {QStringLiteral("open"), QStringLiteral("doc-1"), QStringLiteral("--key-file"), key}, serve.origin);
    EXPECT_EQ(opened.exitCode, 0) << opened.err.toStdString();

    // Trusted, but reached by another name than the certificate's.
    QString byName = serve.origin;
    // The server and its certificate stay the same and the issuer is still trusted, so the name is
    // the one thing left that can be wrong.
    byName.replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
    qputenv("TARNWELL_STORAGE_ORIGIN", byName.toUtf8());
    const ApiCallResponse otherName = QCoro::waitFor(GetDataAkordCall::call(QStringLiteral("doc-1")));
    EXPECT_EQ(otherName.failure(), ExchangeFailure::TlsWrongName) << otherName.failureText().toStdString();
    const auto body = fetchedBody(otherName);
    ASSERT_FALSE(body.ok());
    EXPECT_EQ(tarnwell::core::failureLine(body.error()),
              QStringLiteral("Cannot reach the storage service: the certificate is for another name."));

    // A trusted peer whose answer's head never ends (one header line of a gigabyte, as it would send
    // it): refused at the head's cap, long before the line does.
    QSslServer endless;
    QSslConfiguration serverTls;
    // The certificate made above is used again, so trust and name are in order and only the
    // endless head can make the call fail.
    serverTls.setLocalCertificateChain(QSslCertificate::fromPath(dir.filePath(QStringLiteral("server.pem"))));
    QFile keyFile(dir.filePath(QStringLiteral("server.key")));
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    serverTls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
    endless.setSslConfiguration(serverTls);
    ASSERT_TRUE(endless.listen(QHostAddress::LocalHost));
    QObject::connect(&endless, &QSslServer::pendingConnectionAvailable, &endless, [&endless] {
        QSslSocket* peer = qobject_cast<QSslSocket*>(endless.nextPendingConnection());
        QObject::connect(peer, &QSslSocket::readyRead, peer, [peer] {
            peer->readAll();
            peer->write("HTTP/1.1 200 OK\r\nX-Big: ");
            // The counter is shared because `more` exists twice, once in the connection and once
            // here; with a plain copied number each would count towards the gigabyte by itself.
            const auto sent = std::make_shared<qint64>(0);
            const auto more = [peer, sent] {
                // Blocks of 256 KiB are added while less than 1 MiB waits, so about four are
                // queued at first and the test never holds the gigabyte in memory. Each encrypted
                // write that leaves the socket calls this again, until the sum reaches 1 GiB or
                // the client hangs up.
                while (peer->bytesToWrite() < (1 << 20) && *sent < (qint64{1} << 30)) {
                    peer->write(QByteArray(256 << 10, 'a'));
                    *sent += 256 << 10;
                }
            };
            QObject::connect(peer, &QSslSocket::encryptedBytesWritten, peer, more);
            more();
        });
    });
    qputenv("TARNWELL_STORAGE_ORIGIN",
            QStringLiteral("https://127.0.0.1:%1").arg(endless.serverPort()).toUtf8());
    // waitFor runs the event loop until the call is done, and the server above is served by that
    // same loop. A wait that blocked the thread would stop both sides.
    const ApiCallResponse huge = QCoro::waitFor(GetDataAkordCall::call(QStringLiteral("doc-1")));
    EXPECT_EQ(huge.failure(), ExchangeFailure::BadResponse) << huge.failureText().toStdString();
    EXPECT_TRUE(huge.failureText().contains(u"64 KiB")) << huge.failureText().toStdString();
    // The variable names a file in this test's folder, which disappears with the test; left set,
    // it would point later TLS connections at a file that is gone.
    qunsetenv("SSL_CERT_FILE");
}

int main(int argc, char** argv)
{
    // The application object has to exist before any test uses sockets, processes or the event
    // loop, and it outlives them all. That is why the program has a main of its own.
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
