#include "storage_server.h"

#include "request_head.h"

#include <QFile>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <limits>
#include <list>
#include <optional>
#include <string_view>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace tarnwell::cli {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kSlice = 256 * 1024;    // bytes read from a file at a time
constexpr std::size_t kReadPiece = 16 * 1024; // bytes read from a client at a time
constexpr qsizetype kLogged = 200;            // characters of a method or path that are logged
constexpr std::chrono::seconds kLinger{2};    // a closing client's last bytes are taken and dropped
constexpr int kListenBacklog = 1024;          // clients beyond the cap wait here, not refused

// Printable ASCII as it is, anything else percent-encoded, and at most kLogged characters: a
// request cannot flood the log or write to the terminal.
QByteArray forLog(std::string_view text)
{
    QByteArray out;
    for (const char c : text) {
        if (out.size() >= kLogged) {
            return out + "...";
        }
        const auto byte = static_cast<unsigned char>(c);
        if (byte > 0x20 && byte < 0x7f) {
            out += c;
        } else {
            out += '%' + QByteArray::number(byte, 16).rightJustified(2, '0').toUpper();
        }
    }
    return out.isEmpty() ? QByteArray("-") : out;
}

void logLine(std::string_view method, std::string_view path, int status, qint64 size)
{
    std::printf("%s %s %d %lld\n", forLog(method).constData(), forLog(path).constData(), status,
                static_cast<long long>(size));
    std::fflush(stdout);
}

// The status line and the header fields; the body, if any, follows. `connection` is the
// Connection field's value, if one is needed.
std::string answerHead(int status, const char* reason, std::string_view type, qint64 length,
                       std::string_view connection, std::string_view allow = {})
{
    std::string head = "HTTP/1.1 " + std::to_string(status) + ' ' + reason + "\r\nContent-Type: ";
    head.append(type).append("\r\nContent-Length: ").append(std::to_string(length)).append("\r\n");
    if (!connection.empty()) {
        head.append("Connection: ").append(connection).append("\r\n");
    }
    if (!allow.empty()) {
        head.append("Allow: ").append(allow).append("\r\n");
    }
    return head + "\r\n";
}

} // namespace

// One connection as the server counts it: what it is doing, since when, and its socket (to close
// it when it must make room).
struct Slot {
    // Waiting: for a request (its head may be arriving, or its TLS handshake); Answering: an answer is
    // going out; Closing: the last answer sent, the rest of what the client sends dropped.
    enum class Phase { Waiting, Answering, Closing };
    Phase phase = Phase::Waiting;
    Clock::time_point since = Clock::now();
    tcp::socket* socket = nullptr;
    // Asked to go, to make room: what it waits for is called off. A request that had come meanwhile
    // (read, but not yet taken up) is still answered, and the connection stays.
    bool leaving = false;

    void enter(Phase next)
    {
        phase = next;
        since = Clock::now();
    }
};

struct StorageServer::Impl {
    int rootFd = -1; // the root folder, opened once
    std::chrono::milliseconds idleTimeout;
    asio::io_context io{1};
    tcp::acceptor acceptor{io};
    std::optional<asio::ssl::context> tls;
    std::optional<asio::signal_set> signals;
    std::list<Slot> slots;
    int held = 0;
    asio::steady_timer roomChanged{io};

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl();

    int openFile(std::string_view path) const;
    bool makeRoom();
    asio::awaitable<void> acceptClients();
    asio::awaitable<void> session(tcp::socket socket, std::list<Slot>::iterator slot);
    template <class Stream> asio::awaitable<void> converse(Stream& stream, tcp::socket& socket, Slot& slot);
};

namespace {

// An operation on a connection with a deadline: past it, the socket's operations are called off
// (the connection stays open, so that a refusal can still be sent).
class Deadline {
  public:
    Deadline(asio::io_context& io, tcp::socket& socket) : timer_(io), socket_(socket) {}

    void set(Clock::time_point until)
    {
        passed_ = false;
        timer_.expires_at(until);
        // A wait that expired just as its operation ended must not call off the next one.
        timer_.async_wait([this, setting = ++settings_](const error_code& error) {
            if (!error && setting == settings_) {
                passed_ = true;
                error_code ignored;
                socket_.cancel(ignored);
            }
        });
    }
    void clear() { timer_.cancel(); }
    bool passed() const { return passed_; }

  private:
    asio::steady_timer timer_;
    tcp::socket& socket_;
    bool passed_ = false;
    quint64 settings_ = 0;
};

} // namespace

int StorageServer::Impl::openFile(std::string_view path) const
{
    // The regular file named by /files/<id>, opened right in the root: a descriptor, or -1. The name
    // is looked up once, without following a link (an ID is a single name, so O_NOFOLLOW covers the
    // whole lookup), and it is what was opened that is checked, so a name swapped for a link between a
    // check and the open cannot lead outside the root. O_NONBLOCK: opening a FIFO must not wait.
    const std::optional<std::string> name = servedFileName(path);
    if (!name) {
        return -1;
    }
    const int fd = ::openat(rootFd, name->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat opened {};
    if (fd >= 0 && (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// At the cap, the connection that has waited longest for its request (a TLS handshake not done, a
// kept-alive connection between requests, a head still arriving, a closing one's last bytes) makes
// room for the new one, unless it has bytes not yet read (a request the server has not come to yet);
// when every connection is being answered or talking there is no room.
bool StorageServer::Impl::makeRoom()
{
    Slot* oldest = nullptr;
    for (Slot& slot : slots) {
        if (slot.leaving) {
            return true; // one is on its way out already
        }
        error_code error;
        if (slot.phase != Slot::Phase::Answering && slot.socket->available(error) == 0 &&
            (oldest == nullptr || slot.since < oldest->since)) {
            oldest = &slot;
        }
    }
    if (oldest == nullptr) {
        return false;
    }
    oldest->leaving = true;
    error_code ignored;
    oldest->socket->cancel(ignored);
    return true;
}

// Takes clients in while there is room; beyond the cap they wait in the listening socket's queue.
asio::awaitable<void> StorageServer::Impl::acceptClients()
{
    for (;;) {
        while (held >= maxConnections()) {
            // A client waits in the queue: one connection may make room for it; else, or until the one
            // asked to go has gone, it waits for a connection to end or to change what it does.
            if (auto [error] = co_await acceptor.async_wait(tcp::acceptor::wait_read, kNoThrow); error) {
                co_return;
            }
            makeRoom();
            roomChanged.expires_after(std::chrono::seconds(1));
            co_await roomChanged.async_wait(kNoThrow);
            if (!acceptor.is_open()) {
                co_return;
            }
        }
        auto [error, socket] = co_await acceptor.async_accept(kNoThrow);
        if (error == asio::error::operation_aborted) {
            co_return;
        }
        if (error) { // out of descriptors, say: try again soon
            roomChanged.expires_after(std::chrono::milliseconds(100));
            co_await roomChanged.async_wait(kNoThrow);
            continue;
        }
        // Counted from now, not from when its coroutine first runs: the next accept sees it.
        slots.emplace_back();
        ++held;
        asio::co_spawn(io, session(std::move(socket), std::prev(slots.end())), asio::detached);
    }
}

asio::awaitable<void> StorageServer::Impl::session(tcp::socket socket, std::list<Slot>::iterator slot)
{
    slot->socket = &socket;
    struct Leave {
        Impl* server;
        std::list<Slot>::iterator slot;
        ~Leave()
        {
            --server->held;
            server->slots.erase(slot);
            server->roomChanged.cancel(); // a client held back may come in
        }
    } leave{this, slot};

    if (!tls) {
        co_await converse(socket, socket, *slot);
        co_return;
    }
    asio::ssl::stream<tcp::socket&> secure(socket, *tls);
    Deadline deadline(io, socket);
    deadline.set(Clock::now() + kHeadDeadline);
    auto [error] = co_await secure.async_handshake(asio::ssl::stream_base::server, kNoThrow);
    deadline.clear();
    if (!error) {
        co_await converse(secure, socket, *slot);
    }
}

// Reads requests one at a time, each only once the answer before it has gone out, so that answers
// never mix; a request sent ahead waits in the buffer or the socket meanwhile. A head is checked as
// its bytes arrive: one too long, too slow or malformed is refused and the connection closed.
template <class Stream>
asio::awaitable<void> StorageServer::Impl::converse(Stream& stream, tcp::socket& socket, Slot& slot)
{
    Deadline deadline(io, socket);
    std::string buffer; // read from the client, not yet used
    const auto readMore = [&](Clock::time_point until) -> asio::awaitable<bool> {
        const std::size_t at = buffer.size();
        buffer.resize(at + kReadPiece);
        deadline.set(until);
        auto [error, read] =
            co_await stream.async_read_some(asio::buffer(buffer.data() + at, kReadPiece), kNoThrow);
        deadline.clear();
        buffer.resize(at + read);
        if (!error && slot.leaving) { // asked to go, but the client spoke first: it stays
            slot.leaving = false;
            roomChanged.cancel();
        }
        co_return !error;
    };
    const auto send = [&](std::string_view bytes) -> asio::awaitable<bool> {
        while (!bytes.empty()) {
            deadline.set(Clock::now() + idleTimeout);
            auto [error, sent] = co_await stream.async_write_some(asio::buffer(bytes), kNoThrow);
            deadline.clear();
            if (error) {
                co_return false;
            }
            bytes.remove_prefix(sent);
        }
        co_return true;
    };
    // The connection's end: only our side is closed at first, so the client reads the answer to its end
    // while what it still sends is dropped, rather than lost to a reset.
    const auto close = [&]() -> asio::awaitable<void> {
        slot.enter(Slot::Phase::Closing);
        if constexpr (std::is_same_v<Stream, tcp::socket>) {
            error_code ignored;
            socket.shutdown(tcp::socket::shutdown_send, ignored);
        } else {
            deadline.set(Clock::now() + kLinger);
            co_await stream.async_shutdown(kNoThrow);
            deadline.clear();
        }
        const auto until = Clock::now() + kLinger;
        while (Clock::now() < until) {
            buffer.clear();
            if (!co_await readMore(until)) {
                break;
            }
        }
    };
    const auto refuse = [&](int status, const char* reason, const char* error) -> asio::awaitable<void> {
        const std::string body = std::string(R"({"error":")") + error + "\"}";
        const std::string_view line = std::string_view(buffer).substr(0, buffer.find('\n'));
        const std::size_t space = line.find(' ');
        const std::string_view method = line.substr(0, space);
        const std::string_view target =
            space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
        logLine(method, target.substr(0, target.find(' ')), status, qint64(body.size()));
        const std::string answer =
            answerHead(status, reason, "application/json", qint64(body.size()), "close") + body;
        if (co_await send(answer)) {
            co_await close();
        }
    };

    for (;;) {
        slot.enter(Slot::Phase::Waiting);
        roomChanged.cancel(); // a connection between requests may make room
        // The next head: its first byte within the idle time, the whole of it within kHeadDeadline of
        // that byte.
        std::optional<Clock::time_point> headStarted;
        RequestHead head;
        for (;;) {
            if (!buffer.empty() && !headStarted) {
                headStarted = Clock::now(); // blank lines before a request count: they are its first bytes
            }
            const std::size_t blank = buffer.find_first_not_of("\r\n");
            buffer.erase(0, blank == std::string::npos ? buffer.size() : blank);
            head = readRequestHead(buffer);
            if (head.state != RequestHead::State::Coming) {
                break;
            }
            const auto idleEnd = Clock::now() + idleTimeout;
            if (!co_await readMore(headStarted ? std::min(*headStarted + kHeadDeadline, idleEnd) : idleEnd)) {
                if (deadline.passed() && headStarted && Clock::now() >= *headStarted + kHeadDeadline) {
                    co_await refuse(408, "Request Timeout", "request head too slow");
                } else if (!deadline.passed() && !slot.leaving) {
                    co_await close(); // the client is done sending: what was asked is answered
                }
                co_return;
            }
        }
        if (head.state == RequestHead::State::Refused) {
            co_await refuse(head.status, head.reason, head.error);
            co_return;
        }
        const std::string& method = head.method;
        const std::string& path = head.path;
        const bool keepAlive = head.keepAlive;
        const bool http10 = head.http10;
        buffer.erase(0, head.size);

        // Nothing here takes a body: it is read and dropped.
        for (std::uint64_t left = head.bodyLength; left > 0;) {
            const std::size_t dropped = std::min<std::uint64_t>(left, buffer.size());
            buffer.erase(0, dropped);
            left -= dropped;
            if (left > 0 && !co_await readMore(Clock::now() + idleTimeout)) {
                co_return;
            }
        }

        slot.enter(Slot::Phase::Answering);
        const std::string_view connection = !keepAlive ? "close" : http10 ? "keep-alive" : "";
        const bool toHead = method == "HEAD";
        const int fd = openFile(path);
        struct stat opened {};
        if (fd < 0 || ::fstat(fd, &opened) != 0) {
            if (fd >= 0) {
                ::close(fd);
            }
            const std::string body = R"({"error":"not found"})";
            logLine(method, path, 404, toHead ? 0 : qint64(body.size()));
            const std::string answer =
                answerHead(404, "Not Found", "application/json", qint64(body.size()), connection) +
                (toHead ? std::string() : body);
            if (!co_await send(answer)) {
                co_return;
            }
        } else if (method != "GET" && !toHead) {
            ::close(fd);
            const std::string body = R"({"error":"method not allowed"})";
            logLine(method, path, 405, qint64(body.size()));
            const std::string answer = answerHead(405, "Method Not Allowed", "application/json",
                                                  qint64(body.size()), connection, "GET, HEAD") +
                                       body;
            if (!co_await send(answer)) {
                co_return;
            }
        } else {
            // The length the file has now is the answer's: a file that grows meanwhile sends no more,
            // and one that shrinks ends the connection before the answer is whole.
            const qint64 size = opened.st_size;
            logLine(method, path, 200, toHead ? 0 : size);
            std::string slice = answerHead(200, "OK", "application/octet-stream", size, connection);
            bool whole = true;
            for (qint64 left = toHead ? 0 : size; whole && left > 0;) {
                const std::size_t at = slice.size();
                slice.resize(at + std::min<std::size_t>(kSlice, std::size_t(left)));
                const ssize_t read = ::read(fd, slice.data() + at, slice.size() - at);
                whole = read > 0;
                slice.resize(at + std::size_t(std::max<ssize_t>(read, 0)));
                left -= std::max<ssize_t>(read, 0);
                const bool sent = co_await send(slice);
                whole = whole && sent;
                slice.clear();
            }
            ::close(fd);
            if (!whole || (!slice.empty() && !co_await send(slice))) { // a head alone: HEAD, an empty file
                co_return;
            }
        }
        if (!keepAlive) {
            co_await close();
            co_return;
        }
    }
}

StorageServer::StorageServer(const QDir& root, std::chrono::milliseconds idleTimeout) : impl_(new Impl)
{
    impl_->rootFd =
        ::open(QFile::encodeName(root.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    impl_->idleTimeout = idleTimeout;
}

// Every connection ends, and its coroutine with it, before what the coroutines use goes.
StorageServer::Impl::~Impl()
{
    error_code ignored;
    acceptor.close(ignored);
    if (signals) {
        signals->cancel(ignored);
    }
    roomChanged.cancel();
    for (Slot& slot : slots) {
        slot.socket->close(ignored);
    }
    io.restart();
    io.run();
    if (rootFd >= 0) {
        ::close(rootFd);
    }
}

StorageServer::~StorageServer() = default;

bool StorageServer::hasRoot() const
{
    return impl_->rootFd >= 0;
}

tarnwell::core::Outcome<QString> StorageServer::useTls(const QByteArray& certificateChain,
                                                       const QByteArray& privateKey)
{
    asio::ssl::context context(asio::ssl::context::tls_server);
    context.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                        asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                        asio::ssl::context::no_tlsv1_1);
    error_code error;
    context.use_certificate_chain(
        asio::buffer(certificateChain.constData(), std::size_t(certificateChain.size())), error);
    if (error) {
        return QStringLiteral("cannot read the TLS certificate (PEM)");
    }
    context.use_private_key(asio::buffer(privateKey.constData(), std::size_t(privateKey.size())),
                            asio::ssl::context::pem, error);
    if (error || SSL_CTX_check_private_key(context.native_handle()) != 1) {
        return QStringLiteral("cannot read the TLS private key (PEM), or it is not the certificate's");
    }
    impl_->tls.emplace(std::move(context));
    return tarnwell::core::Done{};
}

int StorageServer::maxConnections()
{
    rlimit files{};
    const rlim_t limit = getrlimit(RLIMIT_NOFILE, &files) == 0 ? files.rlim_cur : 256;
    const auto usable = static_cast<long long>(std::min<rlim_t>(limit, 1024)) - 32; // stdio, the loop's own
    return static_cast<int>(std::clamp<long long>(usable / 2, 1, 64));
}

tarnwell::core::Result<quint16, QString> StorageServer::start(quint16 port)
{
    error_code error;
    tcp::acceptor& acceptor = impl_->acceptor;
    const tcp::endpoint where(asio::ip::address_v4::loopback(), port);
    acceptor.open(where.protocol(), error);
    if (!error) {
        acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    }
    if (!error) {
        acceptor.bind(where, error);
    }
    if (!error) {
        acceptor.listen(kListenBacklog, error);
    }
    if (error) {
        QString why = QString::fromStdString(error.message());
        acceptor.close(error);
        return why;
    }
    // Ctrl+C and SIGTERM end the loop cleanly, from the moment the address can be announced.
    impl_->signals.emplace(impl_->io, SIGINT, SIGTERM);
    impl_->signals->async_wait([this](const error_code& stopped, int) {
        if (!stopped) {
            impl_->io.stop();
        }
    });
    asio::co_spawn(impl_->io, impl_->acceptClients(), asio::detached);
    return acceptor.local_endpoint().port();
}

void StorageServer::run()
{
    impl_->io.run();
}

} // namespace tarnwell::cli
