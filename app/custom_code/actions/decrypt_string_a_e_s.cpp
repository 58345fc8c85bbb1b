#include "custom_code/actions/decrypt_string_a_e_s.h"

#include "core/aes_cbc.h"
#include "core/base64.h"
#include "core/errors.h"

#include <QStringDecoder>

#include <stdexcept>

QByteArray decryptRecordBytes(QStringView sealedText, const QString& secretKey)
{
    const qsizetype colon = sealedText.indexOf(u':');
    if (colon < 0) {
        throw std::out_of_range("the sealed text is not an IV and a ciphertext joined by \":\"");
    }
    const QStringView rest = sealedText.sliced(colon + 1);
    const QStringView ivText = sealedText.first(colon);
    const QStringView ciphertextText = rest.first(rest.contains(u':') ? rest.indexOf(u':') : rest.size());

    const auto iv = decodeBase64(ivText);
    if (!iv) {
        throw FormatError("the IV is not valid Base64");
    }
    auto ciphertext = decodeBase64(ciphertextText);
    if (!ciphertext) {
        throw FormatError("the ciphertext is not valid Base64");
    }
    return aesCbcDecrypt(std::move(*ciphertext), aesKeyFromSecret(secretKey), *iv);
}

QString decryptStringAES(QString sealedText, const QString& secretKey)
{
    const QByteArray plain = decryptRecordBytes(sealedText, secretKey);

    // The record is written into the sealed text's own buffer: it needs fewer UTF-16 units than the
    // sealed text had, and those pages are already in memory (for a body handed over by move).
    QString& record = sealedText;
    if (record.isDetached()) {
        record.resize(plain.size());
    } else {
        record = QString(plain.size(), Qt::Uninitialized);
    }
    QChar* end = record.data();
    if (plain.isValidUtf8()) {
        end = QStringDecoder(QStringDecoder::Utf8).appendToBuffer(end, plain);
    } else {
        // Records are UTF-8 JSON; one character per byte would garble every non-ASCII character,
        // so that reading is kept only for bytes that are not UTF-8 at all.
        end = QStringDecoder(QStringDecoder::Latin1).appendToBuffer(end, plain);
    }
    record.truncate(end - record.constData());
    return record;
}
