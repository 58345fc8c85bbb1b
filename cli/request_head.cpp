#include "request_head.h"

#include "core/document_id.h"

#include <QByteArray>

#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>

#include <limits>

namespace http = boost::beast::http;

namespace tarnwell::cli {

namespace {

RequestHead refused(int status, const char* reason, const char* error)
{
    RequestHead head;
    head.state = RequestHead::State::Refused;
    head.status = status;
    head.reason = reason;
    head.error = error;
    return head;
}

} // namespace

RequestHead readRequestHead(std::string_view bytes)
{
    const std::size_t blank = std::min(bytes.find_first_not_of("\r\n"), bytes.size());
    const std::string_view head = bytes.substr(blank);
    const std::size_t lineEnd = head.find('\n');
    if ((lineEnd == std::string_view::npos ? head.size() : lineEnd) > kMaxRequestLine + 1) { // its CR aside
        return refused(414, "URI Too Long", "request line too long");
    }
    const std::size_t end = head.find("\r\n\r\n");
    if (end == std::string_view::npos) {
        return head.size() > kMaxRequestHead
                   ? refused(431, "Request Header Fields Too Large", "request head too large")
                   : RequestHead{};
    }
    if (end + 4 > kMaxRequestHead) {
        return refused(431, "Request Header Fields Too Large", "request head too large");
    }

    http::request_parser<http::buffer_body> parser;
    parser.eager(false);
    parser.header_limit(std::numeric_limits<std::uint32_t>::max()); // the limits are the server's own
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    boost::system::error_code error;
    parser.put(boost::asio::buffer(head.data(), end + 4), error);
    const auto& request = parser.get();
    if (error || !parser.is_header_done() || (request.version() != 10 && request.version() != 11)) {
        const bool badField = error == http::error::bad_field || error == http::error::bad_value;
        return refused(400, "Bad Request", badField ? "malformed header field" : "malformed request");
    }
    if (request.find(http::field::transfer_encoding) != request.end()) {
        return refused(501, "Not Implemented", "request bodies in a transfer coding are not taken");
    }
    RequestHead whole;
    whole.bodyLength = parser.content_length().value_or(0);
    if (whole.bodyLength > kMaxRequestBody) {
        return refused(413, "Content Too Large", "request body too large");
    }
    whole.state = RequestHead::State::Whole;
    whole.size = blank + end + 4;
    whole.method = request.method_string();
    std::string_view target(request.target().data(), request.target().size());
    if (!target.starts_with('/')) {
        const std::size_t scheme = target.find("://");
        const std::size_t slash = scheme == std::string_view::npos ? scheme : target.find('/', scheme + 3);
        target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    }
    whole.path = target.substr(0, target.find_first_of("?#"));
    whole.keepAlive = request.keep_alive();
    whole.http10 = request.version() == 10;
    return whole;
}

std::optional<std::string> servedFileName(std::string_view path)
{
    constexpr std::string_view kFiles = "/files/", kRaw = "/raw/";
    // A gateway's /<txId> and /raw/<txId> name the file too, but only by a transaction ID.
    const bool byTransactionId = !path.starts_with(kFiles);
    std::string_view segment;
    if (!byTransactionId) {
        segment = path.substr(kFiles.size());
    } else if (path.starts_with(kRaw)) {
        segment = path.substr(kRaw.size());
    } else if (path.starts_with('/')) {
        segment = path.substr(1);
    } else {
        return std::nullopt;
    }
    if (segment.find('/') != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string id =
        QByteArray::fromPercentEncoding(QByteArray(segment.data(), qsizetype(segment.size()))).toStdString();
    if (id.empty() || id == "." || id == ".." ||
        id.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) {
        return std::nullopt;
    }
    if (byTransactionId && !tarnwell::core::isTransactionId(QString::fromStdString(id))) {
        return std::nullopt;
    }
    return id;
}

} // namespace tarnwell::cli
