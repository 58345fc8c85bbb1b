// `tarnwell serve` as a process against clients that are slow, greedy, racing the file system or
// using the less common parts of HTTP; every client is on 127.0.0.1 and every loop is bounded.
#include "serve_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

struct Answer {
    int status = 0;
    QByteArray head; // status line and headers
    QByteArray body;
};

// One connection that reads answers one after another, exactly as framed by Content-Length.
class Client {
  public:
    explicit Client(quint16 port)
    {
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        socket.waitForConnected(5000);
    }

    void send(const QByteArray& bytes)
    {
        socket.write(bytes);
        while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(5000)) {
        }
    }

    // The next answer; one to HEAD has no body whatever its Content-Length says.
    Answer next(bool toHead = false)
    {
        Answer answer;
        while (!buffer.contains("\r\n\r\n") && fill()) {
        }
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            return answer;
        }
        answer.head = buffer.left(end + 4);
        buffer.remove(0, end + 4);
        answer.status = answer.head.split(' ').value(1).toInt();
        const QByteArray lower = answer.head.toLower();
        const qsizetype at = lower.indexOf("\r\ncontent-length: ");
        const qsizetype length = toHead || at < 0 ? 0 : lower.mid(at + 18).split('\r').first().toLongLong();
        while (buffer.size() < length && fill()) {
        }
        answer.body = buffer.left(length);
        buffer.remove(0, length);
        return answer;
    }

    // Whether the server closes the connection (within a few seconds), with nothing more sent.
    bool closedByServer()
    {
        while (fill()) {
        }
        return socket.state() == QAbstractSocket::UnconnectedState && buffer.isEmpty();
    }

    QTcpSocket socket;
    QByteArray buffer; // read, not yet taken by next()

  private:
    bool fill()
    {
        const bool more = socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000);
        buffer += socket.readAll();
        return more;
    }
};

// A blocking socket connected to the server, or -1; connect and send give up after two seconds.
int rawConnection(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const timeval patience{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The sockets a process holds open (listening, connected, its own signal pair).
int socketsOf(qint64 pid)
{
    int sockets = 0;
    const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& name : QDir(folder).entryList(QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        const QByteArray path = QFile::encodeName(folder + u'/' + name);
        if (::readlink(path.constData(), target, sizeof target - 1) > 0 &&
            qstrncmp(target, "socket:", 7) == 0) {
            ++sockets;
        }
    }
    return sockets;
}

class ServeAgainstHostileClients : public testing::Test {
  protected:
    void SetUp() override
    {
        root = dir.filePath(QStringLiteral("root"));
        QDir().mkpath(root);
        writeFile(root + QStringLiteral("/doc"), "inside\n");
        writeFile(outside, "secret outside the root");
    }

    QTemporaryDir dir;
    QString root, outside = dir.filePath(QStringLiteral("outside"));
};

} // namespace

TEST_F(ServeAgainstHostileClients, SlowHeadsNeitherLockOthersOutNorOutstayTheirDeadline)
{
    // 64 descriptors: room for 16 connections. Each of 200 clients sends its head a byte at a time.
    ServeProcess serve({QStringLiteral("--root"), root}, 64);
    ASSERT_FALSE(serve.origin.isEmpty());
    const quint16 port = QUrl(serve.origin).port();
    const int ownSockets = socketsOf(serve.process.processId());
    const QByteArray head = "GET /files/doc HTTP/1.1\r\nX-Slow: ";
    std::vector<int> slow;
    for (int i = 0; i < 200; ++i) {
        slow.push_back(rawConnection(port));
    }
    int mostHeld = 0;
    for (int round = 0; round < 4; ++round) {
        for (int& fd : slow) {
            if (fd >= 0 && ::send(fd, head.constData() + round, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) {
                ::close(fd); // pushed out by a newer one
                fd = -1;
            }
        }
        mostHeld = std::max(mostHeld, socketsOf(serve.process.processId()) - ownSockets);
        QThread::msleep(250);
    }
    // 16, and the one being taken in for the instant before the one it replaces is closed.
    EXPECT_LE(mostHeld, 17);

    // A client with a whole request takes the place of the oldest slow one, and is answered.
    Client client(port);
    client.send("GET /files/doc HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const Answer answer = client.next();
    EXPECT_EQ(answer.status, 200) << answer.head.toStdString();
    EXPECT_EQ(answer.body, "inside\n");
    for (const int fd : slow) {
        if (fd >= 0) {
            ::close(fd);
        }
    }

    // A head that keeps trickling in (far within the idle time) is cut off at its deadline.
    const int trickle = rawConnection(port);
    ASSERT_GE(trickle, 0);
    QByteArray got;
    for (int i = 0; i < 40 && !got.contains("\r\n\r\n"); ++i) { // 20 s at most
        ::send(trickle, head.constData() + i % head.size(), 1, MSG_NOSIGNAL);
        QThread::msleep(500);
        char buffer[512];
        const ssize_t n = ::recv(trickle, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            got.append(buffer, n);
        }
    }
    ::close(trickle);
    EXPECT_TRUE(got.startsWith("HTTP/1.1 408 ")) << got.toStdString();
    EXPECT_EQ(serve.process.state(), QProcess::Running);
}

TEST_F(ServeAgainstHostileClients, OversizedRequestsAreRefusedAsTheyArrive)
{
    const QByteArray field = "X-Filler: " + QByteArray(50, 'f') + "\r\n";
    const QByteArray headers = field.repeated(66 * 1024 / field.size() + 1);
    const QByteArray longPath = "/files/" + QByteArray(8000, 'a');
    struct Case {
        const char* why;
        QByteArray request;
        int status;
    };
    const Case cases[] = {
        {"a request line past 8 KiB, still coming", "GET /files/" + QByteArray(9000, 'a'), 414},
        {"a request line past 8 KiB", "GET /files/" + QByteArray(9000, 'a') + " HTTP/1.1\r\n\r\n", 414},
        {"a head past 64 KiB, still coming", "GET /files/doc HTTP/1.1\r\n" + headers, 431},
        {"one header line past 64 KiB", "GET /files/doc HTTP/1.1\r\nX-Big: " + QByteArray(70'000, 'b'), 431},
        {"a body past 64 KiB",
         "POST /files/doc HTTP/1.1\r\nContent-Length: 100000\r\n\r\n" + QByteArray(70'000, 'c'), 413},
        {"not a request line", "hello there\r\n\r\n", 400},
        {"a line and a head just within their limits",
         "GET " + longPath + " HTTP/1.1\r\n" + field.repeated(56 * 1024 / field.size()) + "\r\n", 404},
    };
    ServeProcess serve({QStringLiteral("--root"), root});
    ASSERT_FALSE(serve.origin.isEmpty());
    for (const Case& c : cases) {
        Client client(QUrl(serve.origin).port());
        client.send(c.request);
        const Answer answer = client.next();
        EXPECT_EQ(answer.status, c.status) << c.why << ": " << answer.head.toStdString();
        if (c.status != 404) {
            EXPECT_TRUE(answer.head.contains("\r\nConnection: close\r\n")) << c.why;
            EXPECT_TRUE(client.closedByServer()) << c.why;
        }
    }
    EXPECT_EQ(serve.stop(), 0);
    // A long path is logged as a short prefix.
    EXPECT_TRUE(serve.log.contains("GET /files/aaaa")) << serve.log.left(500).toStdString();
    for (const QByteArray& line : serve.log.split('\n')) {
        EXPECT_LT(line.size(), 300) << line.left(100).toStdString();
    }
}

TEST_F(ServeAgainstHostileClients, OnlyRegularFilesOfTheRootAreServedWhateverTheRace)
{
    QFile::link(outside, root + QStringLiteral("/link-out"));
    QFile::link(root + QStringLiteral("/doc"), root + QStringLiteral("/link-in"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + QStringLiteral("/fifo")).constData(), 0600), 0);
    QDir().mkpath(root + QStringLiteral("/folder"));
    ServeProcess serve({QStringLiteral("--root"), root});
    ASSERT_FALSE(serve.origin.isEmpty());
    Client client(QUrl(serve.origin).port());
    for (const char* name : {"link-out", "link-in", "fifo", "folder"}) {
        client.send(QByteArray("GET /files/") + name + " HTTP/1.1\r\n\r\n");
        EXPECT_EQ(client.next().status, 404) << name;
    }

    // "swap" turns from a file of the root into a link to a file outside it and back, all along.
    const QByteArray swap = QFile::encodeName(root + QStringLiteral("/swap"));
    const QByteArray link = QFile::encodeName(root + QStringLiteral("/.link"));
    const QByteArray file = QFile::encodeName(root + QStringLiteral("/.file"));
    const QByteArray target = QFile::encodeName(outside);
    writeFile(root + QStringLiteral("/swap"), "inside\n");
    std::atomic<bool> done{false};
    std::thread swapper([&] {
        for (int i = 0; i < 1'000'000 && !done; ++i) {
            ::symlink(target.constData(), link.constData());
            ::rename(link.constData(), swap.constData());
            QFile copy(QFile::decodeName(file));
            if (copy.open(QIODevice::WriteOnly)) {
                copy.write("inside\n");
                copy.close();
            }
            ::rename(file.constData(), swap.constData());
        }
    });
    int served = 0, refused = 0, other = 0;
    for (int i = 0; i < 3000; ++i) {
        if (i % 500 == 0) {
            serve.takeLog(); // or the server would wait on a full pipe
        }
        client.send("GET /files/swap HTTP/1.1\r\n\r\n");
        const Answer answer = client.next();
        if (answer.status == 200 && answer.body == "inside\n") {
            ++served;
        } else if (answer.status == 404) {
            ++refused;
        } else {
            ++other;
            ADD_FAILURE() << answer.head.toStdString() << answer.body.toStdString();
            break;
        }
    }
    done = true;
    swapper.join();
    EXPECT_EQ(other, 0);
    // Both states were met: the race was run.
    EXPECT_GT(served, 0);
    EXPECT_GT(refused, 0);
}

TEST_F(ServeAgainstHostileClients, HeadOtherMethodsAndHttp10)
{
    struct Case {
        const char* why;
        QByteArray request;
        int status;
        QByteArray header; // a header line the answer carries
        bool toHead;
        bool closes;
    };
    const Case cases[] = {
        {"HEAD on a file", "HEAD /files/doc HTTP/1.1", 200, "Content-Length: 7", true, false},
        {"HEAD on nothing", "HEAD /files/nope HTTP/1.1", 404, "Content-Length: 21", true, false},
        {"POST on a file", "POST /files/doc HTTP/1.1\r\nContent-Length: 2\r\n\r\nhi", 405, "Allow: GET, HEAD",
         false, false},
        {"DELETE on a file", "DELETE /files/doc HTTP/1.1", 405, "Allow: GET, HEAD", false, false},
        {"PUT on nothing", "PUT /files/nope HTTP/1.1\r\nContent-Length: 0", 404, "Content-Length: 21", false,
         false},
        {"HTTP/1.0", "GET /files/doc HTTP/1.0", 200, "Connection: close", false, true},
        {"HEAD in HTTP/1.0", "HEAD /files/nope HTTP/1.0", 404, "Connection: close", true, true},
        {"HTTP/1.0 kept alive", "GET /files/doc HTTP/1.0\r\nConnection: keep-alive", 200,
         "Connection: keep-alive", false, false},
        {"asked to close", "GET /files/doc HTTP/1.1\r\nConnection: close", 200, "Connection: close", false,
         true},
    };
    ServeProcess serve({QStringLiteral("--root"), root});
    ASSERT_FALSE(serve.origin.isEmpty());
    for (const Case& c : cases) {
        Client client(QUrl(serve.origin).port());
        client.send(c.request + (c.request.contains("\r\n\r\n") ? "" : "\r\n\r\n"));
        const Answer answer = client.next(c.toHead);
        EXPECT_EQ(answer.status, c.status) << c.why << ": " << answer.head.toStdString();
        EXPECT_TRUE(answer.head.contains(QByteArray("\r\n" + c.header + "\r\n")))
            << c.why << ": " << answer.head.toStdString();
        if (c.closes) {
            EXPECT_TRUE(client.closedByServer()) << c.why;
            continue;
        }
        // Still in step: the next answer on the connection starts right where this one ended.
        client.send("GET /files/doc HTTP/1.1\r\n\r\n");
        const Answer following = client.next();
        EXPECT_EQ(following.status, 200) << c.why << ": " << following.head.left(80).toStdString();
        EXPECT_EQ(following.body, "inside\n") << c.why;
    }
}

// Requests sent ahead on one connection are answered whole and in order: a large file's answer is
// never cut into by the next one, and a long run of small ones stays in step.
TEST_F(ServeAgainstHostileClients, PipelinedRequestsAreAnsweredWholeAndInOrder)
{
    QByteArray big(8 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>('a' + i % 23);
    }
    writeFile(root + QStringLiteral("/big"), big);
    ServeProcess serve({QStringLiteral("--root"), root});
    ASSERT_FALSE(serve.origin.isEmpty());

    struct Step {
        QByteArray request;
        int status;
        QByteArray body;
        bool toHead = false;
    };
    const Step steps[] = {
        {"GET /files/big HTTP/1.1\r\n\r\n", 200, big},
        {"GET /files/doc HTTP/1.1\r\n\r\n", 200, "inside\n"},
        {"HEAD /files/big HTTP/1.1\r\n\r\n", 200, {}, true},
        {"POST /files/doc HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", 405,
         R"({"error":"method not allowed"})"},
        {"GET /files/nope HTTP/1.1\r\n\r\n", 404, R"({"error":"not found"})"},
        {"GET /files/big HTTP/1.1\r\n\r\n", 200, big},
        {"GET /files/doc HTTP/1.1\r\n\r\n", 200, "inside\n"},
    };
    Client client(QUrl(serve.origin).port());
    QByteArray all;
    for (const Step& step : steps) {
        all += step.request;
    }
    client.send(all);
    for (const Step& step : steps) {
        const Answer answer = client.next(step.toHead);
        EXPECT_EQ(answer.status, step.status)
            << step.request.left(30).toStdString() << answer.head.toStdString();
        EXPECT_TRUE(answer.body == step.body)
            << step.request.left(30).toStdString() << ": " << answer.body.size() << " bytes, "
            << answer.body.left(40).toStdString();
    }

    // A file that grows while its answer goes out (the client reads nothing yet) sends the length it
    // had when it was opened, and the answer after it stays in step.
    Client growing(QUrl(serve.origin).port());
    growing.send("GET /files/big HTTP/1.1\r\n\r\nGET /files/doc HTTP/1.1\r\n\r\n");
    QThread::msleep(200);
    {
        QFile grown(root + QStringLiteral("/big"));
        ASSERT_TRUE(grown.open(QIODevice::Append));
        grown.write(QByteArray(1 << 20, 'G'));
    }
    EXPECT_TRUE(growing.next().body == big);
    const Answer afterGrown = growing.next();
    EXPECT_EQ(afterGrown.body, "inside\n") << afterGrown.head.toStdString();
    growing.send("GET /files/big HTTP/1.1\r\n\r\n");
    EXPECT_EQ(growing.next().body.size(), big.size() + (1 << 20));

    Client many(QUrl(serve.origin).port());
    many.send(QByteArray("GET /files/doc HTTP/1.1\r\n\r\n").repeated(1000));
    int inStep = 0;
    for (int i = 0; i < 1000; ++i) {
        const Answer answer = many.next();
        inStep += answer.status == 200 && answer.body == "inside\n" ? 1 : 0;
    }
    EXPECT_EQ(inStep, 1000);
    EXPECT_TRUE(many.buffer.isEmpty()) << many.buffer.left(80).toStdString();
}

// Many more clients at once than the server keeps connections: those beyond the cap wait in the
// listening socket's queue and are answered in turn; none is dropped without an answer.
TEST_F(ServeAgainstHostileClients, ABurstBeyondTheCapIsAnsweredInTurn)
{
    ServeProcess serve({QStringLiteral("--root"), root}, 64); // room for 16 connections
    ASSERT_FALSE(serve.origin.isEmpty());
    const quint16 port = QUrl(serve.origin).port();
    std::vector<int> clients;
    for (int i = 0; i < 500; ++i) {
        const int fd = rawConnection(port);
        ASSERT_GE(fd, 0) << "client " << i;
        // Half keep their connection, half ask to close it.
        const QByteArray request = i % 2 == 0 ? "GET /files/doc HTTP/1.1\r\n\r\n"
                                              : "GET /files/doc HTTP/1.1\r\nConnection: close\r\n\r\n";
        ASSERT_EQ(::send(fd, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL),
                  request.size());
        clients.push_back(fd);
    }
    int answered = 0;
    for (const int fd : clients) {
        QByteArray got;
        char buffer[512];
        for (int tries = 0; tries < 10 && !got.endsWith("inside\n"); ++tries) { // 2 s each at most
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            got.append(buffer, n);
        }
        answered += got.startsWith("HTTP/1.1 200 ") && got.endsWith("inside\n") ? 1 : 0;
        ::close(fd);
        serve.takeLog();
    }
    EXPECT_EQ(answered, 500);

    // Clients that close their sending side once the request is out still get their answers.
    int halfClosedAnswered = 0;
    for (int i = 0; i < 20; ++i) {
        const int fd = rawConnection(port);
        const QByteArray request = "GET /files/doc HTTP/1.1\r\n\r\n";
        ::send(fd, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        QByteArray got;
        char buffer[512];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
            got.append(buffer, n);
        }
        halfClosedAnswered += got.startsWith("HTTP/1.1 200 ") && got.endsWith("inside\n") ? 1 : 0;
        ::close(fd);
    }
    EXPECT_EQ(halfClosedAnswered, 20);
    EXPECT_EQ(serve.process.state(), QProcess::Running);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
