// Published vectors: Wycheproof AES-CBC-PKCS5, NIST SP 800-38A, RFC 4648, JSONTestSuite.
#include "../test_support.h"

#include "core/aes_cbc.h"
#include "core/base64.h"
#include "core/errors.h"

#include <QDir>

namespace {

QByteArray hex(const Json& value)
{
    return QByteArray::fromHex(QByteArray::fromStdString(value.get<std::string>()));
}

} // namespace

TEST(PublicVectors, WycheproofAesCbcPkcs5VerdictsMatch)
{
    SKIP_WITHOUT_TESTDATA("wycheproof-aes-cbc-pkcs5/aes_cbc_pkcs5_test.json");
    const Json suite = readJsonFile(testdataPath("wycheproof-aes-cbc-pkcs5/aes_cbc_pkcs5_test.json"));
    int checked = 0;
    for (const Json& group : suite["testGroups"]) {
        for (const Json& test : group["tests"]) {
            SCOPED_TRACE("tcId " + std::to_string(test["tcId"].get<int>()) + ", key size " +
                         std::to_string(group["keySize"].get<int>()));
            const QByteArray key = hex(test["key"]), iv = hex(test["iv"]), msg = hex(test["msg"]),
                             ct = hex(test["ct"]);
            if (test["result"] == "valid") {
                EXPECT_EQ(aesCbcDecrypt(ct, key, iv).toHex(), msg.toHex());
                EXPECT_EQ(aesCbcEncrypt(msg, key, iv).toHex(), ct.toHex());
            } else {
                EXPECT_THROW(aesCbcDecrypt(ct, key, iv), AesError);
            }
            ++checked;
        }
    }
    EXPECT_EQ(checked, suite["numberOfTests"].get<int>());
}

TEST(PublicVectors, NistAes256CbcAndRfc4648KnownAnswers)
{
    SKIP_WITHOUT_TESTDATA("aes256cbc-base64-kat/aes256cbc_base64_kat.json");
    const Json kat = readJsonFile(testdataPath("aes256cbc-base64-kat/aes256cbc_base64_kat.json"));
    for (const Json& test : kat["aes256_cbc"]["tests"]) {
        SCOPED_TRACE(test["id"].get<std::string>());
        const QByteArray key = hex(test["key"]), iv = hex(test["iv"]);
        const QByteArray plain = hex(test["plaintext"]), cipher = hex(test["ciphertext"]);
        // The published vectors are unpadded; with padding they gain one whole block.
        const QByteArray padded = aesCbcEncrypt(plain, key, iv);
        EXPECT_EQ(padded.first(plain.size()).toHex(), cipher.toHex());
        EXPECT_EQ(padded.size(), plain.size() + kAesBlockSize);
        EXPECT_EQ(aesCbcDecrypt(padded, key, iv), plain);
    }
    const Json& derived = kat["aes256_cbc"]["derived"];
    const auto iv = decodeBase64(QString::fromStdString(derived["iv_base64"].get<std::string>()));
    const auto cipher =
        decodeBase64(QString::fromStdString(derived["pkcs7_padded_ciphertext_base64"].get<std::string>()));
    ASSERT_TRUE(iv && cipher);
    EXPECT_EQ(cipher->toHex(), hex(derived["pkcs7_padded_ciphertext"]).toHex());
    EXPECT_EQ(aesCbcDecrypt(*cipher, hex(kat["aes256_cbc"]["tests"][0]["key"]), *iv),
              hex(kat["aes256_cbc"]["tests"][0]["plaintext"]));

    for (const Json& test : kat["base64"]["tests"]) {
        const QByteArray bytes = hex(test["input_hex"]);
        const QString text = QString::fromStdString(test["base64"].get<std::string>());
        EXPECT_EQ(QString::fromLatin1(bytes.toBase64()), text);
        EXPECT_EQ(decodeBase64(text), std::optional<QByteArray>(bytes)) << text.toStdString();
    }
}

TEST(Base64, RefusesWhatIsNotBase64AndSpansSlices)
{
    for (const char* bad : {"Zg=x", "Z===", "Zm9v!", "Zm 9v", "Zg==Zg==", "Zm9v\xC3\xA9"}) {
        EXPECT_FALSE(decodeBase64(QString::fromUtf8(bad))) << bad;
    }
    // Long enough for several slices; padding inside an early slice is refused.
    const QByteArray big(3'000'001, 'x');
    const QString encoded = QString::fromLatin1(big.toBase64());
    EXPECT_EQ(decodeBase64(encoded), std::optional<QByteArray>(big));
    EXPECT_FALSE(decodeBase64(QStringLiteral("Zg==") + encoded));
}

TEST(PublicVectors, JsonTestSuiteVerdicts)
{
    SKIP_WITHOUT_TESTDATA("jsontestsuite/test_parsing");
    const QDir dir(testdataPath("jsontestsuite/test_parsing"));
    int accepted = 0, rejected = 0, decided = 0;
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        const QByteArray bytes = readFileBytes(dir.filePath(name));
        bool ok = true;
        try {
            parseJson(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        } catch (const FormatError&) {
            ok = false;
        }
        if (name.startsWith(u"y_")) {
            EXPECT_TRUE(ok) << name.toStdString() << " must be accepted";
            ++accepted;
        } else if (name.startsWith(u"n_")) {
            EXPECT_FALSE(ok) << name.toStdString() << " must be rejected";
            ++rejected;
        } else {
            ++decided; // implementation-defined: reaching here without a crash is the test
        }
    }
    EXPECT_EQ(accepted, 95);
    EXPECT_EQ(rejected, 188);
    EXPECT_EQ(decided, 35);
}

TEST(Json, RefusesNestingBeyondTheLimit)
{
    const std::string deep = std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']');
    EXPECT_THROW(parseJson(deep), FormatError);
    const std::string fine = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
    EXPECT_NO_THROW(parseJson(fine));
}
