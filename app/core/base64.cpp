#include "core/base64.h"

std::optional<QByteArray> decodeBase64(QStringView text, QByteArray::Base64Options options)
{
    constexpr qsizetype kSlice = 1 << 20; // characters per slice, a multiple of 4
    options |= QByteArray::AbortOnBase64DecodingErrors;
    QByteArray decoded;
    decoded.reserve(text.size() / 4 * 3 + 3);
    for (qsizetype at = 0; at < text.size(); at += kSlice) {
        const QStringView slice = text.mid(at, kSlice);
        const bool last = at + kSlice >= text.size();
        // Padding may only close the whole text, never a slice in the middle of it.
        if (!last && slice.contains(u'=')) {
            return std::nullopt;
        }
        const auto result = QByteArray::fromBase64Encoding(slice.toLatin1(), options);
        if (!result) {
            return std::nullopt;
        }
        decoded.append(*result);
    }
    return decoded;
}

std::optional<QByteArray> decodePictureBase64(QByteArrayView text)
{
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    const QByteArray raw = QByteArray::fromRawData(text.data(), text.size());
    constexpr auto kStrict = QByteArray::AbortOnBase64DecodingErrors;
    if (auto standard = QByteArray::fromBase64Encoding(raw, QByteArray::Base64Encoding | kStrict)) {
        return std::move(*standard);
    }
    if (auto urlSafe = QByteArray::fromBase64Encoding(raw, QByteArray::Base64UrlEncoding | kStrict)) {
        return std::move(*urlSafe);
    }
    return std::nullopt;
}
