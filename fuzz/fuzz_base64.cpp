// The Base64 decoders against a small reference: decoding text agrees with the reference on every
// input (refused or the same bytes), and the canonical encoding of any bytes decodes back to them.
#include "core/base64.h"

#include <QString>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

using namespace tarnwell::core;

namespace {

constexpr std::string_view kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

QByteArray referenceEncode(QByteArrayView bytes, std::string_view alphabet)
{
    QByteArray text;
    for (qsizetype i = 0; i < bytes.size(); i += 3) {
        const qsizetype n = std::min<qsizetype>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (qsizetype j = 0; j < 3; ++j) {
            group = group << 8 | (j < n ? static_cast<std::uint8_t>(bytes[i + j]) : 0);
        }
        for (qsizetype j = 0; j < 4; ++j) {
            text += j <= n ? alphabet[group >> (18 - 6 * j) & 0x3F] : '=';
        }
    }
    return text;
}

// RFC 4648 decoding as the project reads it (Qt's decoder with AbortOnBase64DecodingErrors): the
// given alphabet, "=" only as the last one or two characters of a text whose length is then a
// multiple of four, padding otherwise optional, and the bits below the last whole byte ignored,
// even the six of a lone last character.
std::optional<QByteArray> referenceDecode(QByteArrayView text, std::string_view alphabet)
{
    qsizetype length = text.size();
    int padding = 0;
    while (length > 0 && text[length - 1] == '=' && padding < 2) {
        --length;
        ++padding;
    }
    if (padding > 0 && text.size() % 4 != 0) {
        return std::nullopt;
    }
    QByteArray bytes;
    std::uint32_t bits = 0;
    int count = 0;
    for (qsizetype i = 0; i < length; ++i) {
        const std::size_t value = alphabet.find(text[i]);
        if (value == std::string_view::npos) {
            return std::nullopt;
        }
        bits = bits << 6 | static_cast<std::uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes += static_cast<char>(bits >> count & 0xFF);
        }
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    // Any text: the general decoder (standard alphabet) agrees with the reference.
    const auto decoded = decodeBase64(QString::fromLatin1(input));
    if (decoded != referenceDecode(input, kStandard)) {
        std::abort();
    }
    // The picture decoder takes complete padding only, in either alphabet.
    if (const auto picture = decodePictureBase64(input)) {
        const auto standard = referenceDecode(input, kStandard);
        const auto urlSafe = referenceDecode(input, kUrlSafe);
        if (input.size() % 4 != 0 || (picture != standard && picture != urlSafe)) {
            std::abort();
        }
    }
    // Any bytes: their canonical encodings decode back to them.
    for (const std::string_view alphabet : {kStandard, kUrlSafe}) {
        const QByteArray text = referenceEncode(input, alphabet);
        if (decodePictureBase64(text) != input.toByteArray()) {
            std::abort();
        }
    }
    if (decodeBase64(QString::fromLatin1(referenceEncode(input, kStandard))) != input.toByteArray()) {
        std::abort();
    }
    return 0;
}
