#include "core/document_id.h"

#include <QUrl>

#include <algorithm>

namespace tarnwell::core {

namespace {

QString decodedOnce(QStringView encoded)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(encoded.toUtf8()));
}

int effectivePort(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    // A missing port becomes the scheme's default, so https without a port and https with :443
    // compare equal.
    return url.port(scheme == u"https" ? 443 : scheme == u"http" ? 80 : -1);
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && effectivePort(a) == effectivePort(b);
}

} // namespace

bool isTransactionId(QStringView id)
{
    return id.size() == kTransactionIdLength && std::all_of(id.begin(), id.end(), [](QChar c) {
               const char16_t u = c.unicode();
               return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') ||
                      u == u'-' || u == u'_';
           });
}

QString documentIdFromText(const QString& text, const QString& serviceOrigin)
{
    // Parsed by hand: a URL parser lower-cases the host, and here the "host" is the ID.
    if (text.startsWith(u"ar://", Qt::CaseInsensitive)) {
        const QString id = decodedOnce(QStringView(text).sliced(5));
        return isTransactionId(id) ? id : text;
    }
    if (!text.startsWith(u"https://", Qt::CaseInsensitive) &&
        !text.startsWith(u"http://", Qt::CaseInsensitive)) {
        return text;
    }
    const QUrl link(text, QUrl::StrictMode);
    if (!link.isValid() || link.host().isEmpty()) {
        return text;
    }
    // Split while still encoded, so that an escaped slash stays inside the ID: /files/a%2Fb gives
    // before = /files and id = a/b.
    const QString path = link.path(QUrl::FullyEncoded);
    const qsizetype lastSlash = path.lastIndexOf(u'/');
    // For an empty path lastSlash is -1: before and id are both empty, and the text is returned.
    const QStringView before = QStringView(path).first(std::max<qsizetype>(lastSlash, 0));
    const QString id = decodedOnce(QStringView(path).sliced(lastSlash + 1));
    if (before.endsWith(u"/files") && !id.isEmpty() && sameOrigin(link, QUrl(serviceOrigin))) {
        return id;
    }
    if ((before.isEmpty() || before == u"/raw") && isTransactionId(id)) {
        return id;
    }
    return text;
}

} // namespace tarnwell::core
