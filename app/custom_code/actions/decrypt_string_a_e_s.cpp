#include "custom_code/actions/decrypt_string_a_e_s.h"

#include "core/aes_cbc.h"
#include "core/base64.h"
#include "core/errors.h"
#include "core/wipe.h"

#include <stdexcept>

using namespace tarnwell::core;

namespace {

// Only for ISO-8859-1 or UTF-16 texts.
std::optional<QByteArray> decodePiece(const SharedText& piece)
{
    return piece.isLatin1() ? decodeBase64(piece.latin1()) : decodeBase64(piece.utf16());
}

// The bytes of the ciphertext text, the `size` characters at `at`: decoded into the sealed text's
// own buffer when nothing else holds it, into a new one otherwise. The sealed text is used up.
QByteArray decodeCiphertext(SharedText& sealedText, qsizetype at, qsizetype size)
{
    if (sealedText.isLatin1() && sealedText.latin1Buffer().isDetached()) {
        QByteArray buffer = std::move(sealedText.latin1Buffer());
        const qsizetype from = sealedText.bufferOffset() + at;
        sealedText = SharedText();
        if (!decodeBase64InPlace(buffer, from, size)) {
            wipeAndRelease(buffer);
            throw FormatError("the ciphertext is not valid Base64");
        }
        return buffer;
    }
    const SharedText piece = sealedText.sliced(at, size);
    sealedText = SharedText();
    auto decoded = decodePiece(piece);
    if (!decoded) {
        throw FormatError("the ciphertext is not valid Base64");
    }
    return std::move(*decoded);
}

qsizetype indexOfColon(const SharedText& text, qsizetype from = 0)
{
    return text.isLatin1() ? text.latin1().indexOf(':', from) : text.utf16().indexOf(u':', from);
}

} // namespace

QByteArray decryptRecordBytes(SharedText sealedText, const QString& secretKey)
{
    if (!sealedText.isLatin1() && !sealedText.isUtf16()) {
        sealedText = SharedText(sealedText.toString()); // UTF-8 that is not ASCII: never valid Base64 anyway
    }
    const qsizetype colon = indexOfColon(sealedText);
    if (colon < 0) {
        throw std::out_of_range("the sealed text is not an IV and a ciphertext joined by \":\"");
    }
    const qsizetype secondColon = indexOfColon(sealedText, colon + 1);
    const qsizetype ciphertextSize = (secondColon < 0 ? sealedText.size() : secondColon) - colon - 1;

    const auto iv = decodePiece(sealedText.sliced(0, colon));
    if (!iv) {
        throw FormatError("the IV is not valid Base64");
    }
    return aesCbcDecrypt(decodeCiphertext(sealedText, colon + 1, ciphertextSize), aesKeyFromSecret(secretKey),
                         *iv);
}

QByteArray decryptRecordUtf8(SharedText sealedText, const QString& secretKey)
{
    QByteArray plain = decryptRecordBytes(std::move(sealedText), secretKey);
    if (plain.isValidUtf8()) {
        return plain;
    }
    // Records are UTF-8 JSON; one character per byte would garble every non-ASCII character, so
    // that reading is kept only for bytes that are not UTF-8 at all.
    QString text = QString::fromLatin1(plain);
    wipeAndRelease(plain);
    QByteArray utf8 = text.toUtf8();
    wipeAndRelease(text);
    return utf8;
}

SharedText decryptStringAES(const SharedText& sealedText, const QString& secretKey)
{
    return SharedText::fromUtf8(decryptRecordUtf8(sealedText, secretKey));
}
