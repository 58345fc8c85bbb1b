#include "tessel/base64.h"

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
