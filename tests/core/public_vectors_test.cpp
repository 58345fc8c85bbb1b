// Published vectors: Wycheproof AES-CBC-PKCS5, NIST SP 800-38A, RFC 4648, JSONTestSuite.
#include "../test_support.h"

#include "core/aes_cbc.h"
#include "core/base64.h"
#include "core/errors.h"

#include <QDir>

using namespace tarnwell::core;

namespace {

QByteArray hex(const Json& value)
{
    return QByteArray::fromHex(QByteArray::fromStdString(value.get<std::string>()));
}

} // namespace

TEST(PublicVectors, WycheproofAesCbcPkcs5VerdictsMatch)
{
    REQUIRE_TESTDATA("wycheproof-aes-cbc-pkcs5/aes_cbc_pkcs5_test.json");
    const Json suite = readJsonFile(testdataPath("wycheproof-aes-cbc-pkcs5/aes_cbc_pkcs5_test.json"));
    int checked = 0;
    for (const Json& group : suite["testGroups"]) {
        for (const Json& test : group["tests"]) {
            SCOPED_TRACE("tcId " + std::to_string(test["tcId"].get<int>()) + ", key size " +
                         std::to_string(group["keySize"].get<int>()));
            const QByteArray key = hex(test["key"]), iv = hex(test["iv"]), msg = hex(test["msg"]),
                             ct = hex(test["ct"]);
            if (test["result"] == "valid") {
                const auto decrypted = aesCbcDecrypt(ct, key, iv);
                const auto encrypted = aesCbcEncrypt(msg, key, iv);
                ASSERT_TRUE(decrypted && encrypted);
                EXPECT_EQ(decrypted->toHex(), msg.toHex());
                EXPECT_EQ(encrypted->toHex(), ct.toHex());
            } else {
                EXPECT_FALSE(aesCbcDecrypt(ct, key, iv).ok());
            }
            ++checked;
        }
    }
    EXPECT_EQ(checked, suite["numberOfTests"].get<int>());
}

TEST(PublicVectors, NistAes256CbcAndRfc4648KnownAnswers)
{
    REQUIRE_TESTDATA("aes256cbc-base64-kat/aes256cbc_base64_kat.json");
    const Json kat = readJsonFile(testdataPath("aes256cbc-base64-kat/aes256cbc_base64_kat.json"));
    for (const Json& test : kat["aes256_cbc"]["tests"]) {
        SCOPED_TRACE(test["id"].get<std::string>());
        const QByteArray key = hex(test["key"]), iv = hex(test["iv"]);
        const QByteArray plain = hex(test["plaintext"]), cipher = hex(test["ciphertext"]);
        // The published vectors are unpadded; with padding they gain one whole block.
        const QByteArray padded = *aesCbcEncrypt(plain, key, iv);
        EXPECT_EQ(padded.first(plain.size()).toHex(), cipher.toHex());
        EXPECT_EQ(padded.size(), plain.size() + kAesBlockSize);
        EXPECT_EQ(*aesCbcDecrypt(padded, key, iv), plain);
    }
    const Json& derived = kat["aes256_cbc"]["derived"];
    const auto iv = decodeBase64(QString::fromStdString(derived["iv_base64"].get<std::string>()));
    const auto cipher =
        decodeBase64(QString::fromStdString(derived["pkcs7_padded_ciphertext_base64"].get<std::string>()));
    ASSERT_TRUE(iv && cipher);
    EXPECT_EQ(cipher->toHex(), hex(derived["pkcs7_padded_ciphertext"]).toHex());
    EXPECT_EQ(*aesCbcDecrypt(*cipher, hex(kat["aes256_cbc"]["tests"][0]["key"]), *iv),
              hex(kat["aes256_cbc"]["tests"][0]["plaintext"]));

    for (const Json& test : kat["base64"]["tests"]) {
        const QByteArray bytes = hex(test["input_hex"]);
        const QString text = QString::fromStdString(test["base64"].get<std::string>());
        EXPECT_EQ(QString::fromLatin1(bytes.toBase64()), text);
        EXPECT_EQ(decodeBase64(text), std::optional<QByteArray>(bytes)) << text.toStdString();
    }
}

TEST(Base64, AgreesWithTheLibraryDecodersStrictRules)
{
    // Every text of up to five characters over an alphabet with the awkward ones (padding, both
    // alphabets' extra characters, a blank, a byte above 0x7F), in both alphabets, in all three
    // forms of input; then one large text.
    const QByteArray characters = "Az+/-_= \xE9";
    std::vector<QByteArray> texts{{}};
    for (std::size_t from = 0; texts.back().size() < 5;) {
        const std::size_t to = texts.size();
        for (std::size_t i = from; i < to; ++i) {
            for (const char c : characters) {
                texts.push_back(texts[i] + c);
            }
        }
        from = to;
    }
    texts.push_back(QByteArray(3'000'001, 'x').toBase64());
    for (const auto options : {QByteArray::Base64Encoding, QByteArray::Base64UrlEncoding}) {
        for (const QByteArray& text : texts) {
            const auto expected =
                QByteArray::fromBase64Encoding(text, options | QByteArray::AbortOnBase64DecodingErrors);
            const auto want = expected ? std::optional<QByteArray>(*expected) : std::nullopt;
            EXPECT_EQ(decodeBase64(QByteArrayView(text), options), want) << text.left(20).constData();
            EXPECT_EQ(decodeBase64(QString::fromLatin1(text), options), want) << text.left(20).constData();
            QByteArray inPlace = "lead" + text;
            EXPECT_EQ(decodeBase64InPlace(inPlace, 4, text.size(), options) ? std::optional(inPlace)
                                                                            : std::nullopt,
                      want)
                << text.left(20).constData();
        }
    }
    EXPECT_FALSE(decodeBase64(QStringView(u"Zm9v\u0141"))); // a UTF-16 unit above 0xFF
}

TEST(Base64, LongTextsAgreeWithTheLibraryDecoderWhateverCharacterStandsAnywhere)
{
    // Long texts are decoded and checked in blocks: every character of the alphabet in every
    // block, then each byte value in turn at each of four blocks' positions.
    for (const auto options : {QByteArray::Base64Encoding, QByteArray::Base64UrlEncoding}) {
        const QByteArray alphabet = QByteArray::fromHex("00108310518720928b30d38f41149351559761969b71d79f"
                                                        "8218a39259a7a29aabb2dbafc31cb3d35db7e39ebbf3dfbf")
                                        .toBase64(options); // the 64 characters in order
        QByteArray reversed = alphabet;
        std::reverse(reversed.begin(), reversed.end());
        const QByteArray valid = alphabet + reversed + "QUJD";
        for (qsizetype at = 0; at < 128; ++at) {
            for (int byte = 0; byte < 256; ++byte) {
                QByteArray text = valid;
                text[at] = static_cast<char>(byte);
                const auto strict = [&text](QByteArray::Base64Options alphabetOption) {
                    const auto decoded = QByteArray::fromBase64Encoding(
                        text, alphabetOption | QByteArray::AbortOnBase64DecodingErrors);
                    return decoded ? std::optional<QByteArray>(*decoded) : std::nullopt;
                };
                const auto want = strict(options);
                const auto where = [&] { return std::to_string(at) + " holds " + std::to_string(byte); };
                ASSERT_EQ(decodeBase64(QByteArrayView(text), options), want) << where();
                QByteArray inPlace = "lead" + text;
                ASSERT_EQ(decodeBase64InPlace(inPlace, 4, text.size(), options) ? std::optional(inPlace)
                                                                                : std::nullopt,
                          want)
                    << where();
                const auto standard = strict(QByteArray::Base64Encoding);
                const auto urlSafe = strict(QByteArray::Base64UrlEncoding);
                ASSERT_EQ(decodePictureBase64(text), standard ? standard : urlSafe) << where();
                ASSERT_EQ(pictureBase64Alphabet(text), standard ? std::optional(QByteArray::Base64Encoding)
                                                       : urlSafe
                                                           ? std::optional(QByteArray::Base64UrlEncoding)
                                                           : std::nullopt)
                    << where();
            }
        }
    }
}

TEST(Base64, AReaderDecodesAnyRangeAsTheWholeDecodes)
{
    for (const int length : {0, 1, 2, 3, 4, 5, 100, 1001}) {
        QByteArray bytes(length, Qt::Uninitialized);
        for (int i = 0; i < length; ++i) {
            bytes[i] = static_cast<char>(i * 37 + 11); // every byte value, '+'/'/' and '-'/'_' alike
        }
        for (const auto alphabet : {QByteArray::Base64Encoding, QByteArray::Base64UrlEncoding}) {
            const QByteArray text = bytes.toBase64(alphabet);
            ASSERT_EQ(pictureBase64Alphabet(text).has_value(), true) << length;
            Base64Reader reader(text, *pictureBase64Alphabet(text));
            ASSERT_EQ(reader.size(), length);
            for (const qint64 chunk : {1, 2, 5, 64}) {
                reader.seek(0);
                QByteArray read;
                while (!reader.atEnd()) {
                    read += reader.read(chunk);
                }
                EXPECT_EQ(read, bytes) << length << " in chunks of " << chunk;
            }
            if (length > 10) {
                reader.seek(7);
                EXPECT_EQ(reader.read(4), bytes.mid(7, 4));
            }
        }
    }
    for (const char* bad : {"Zg=", "Zm9v!AAA", "Zm 9", "ab+_", "Zg==Zg=="}) {
        EXPECT_FALSE(pictureBase64Alphabet(bad)) << bad;
    }
}

TEST(PublicVectors, JsonTestSuiteVerdicts)
{
    REQUIRE_TESTDATA("jsontestsuite/test_parsing");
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
