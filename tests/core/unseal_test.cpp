// The three unsealing steps: unwrap, drop the lead mark, decrypt.
#include "core/aes_cbc.h"
#include "core/errors.h"
#include "core/sealing.h"
#include "core/unsealing.h"
#include "custom_code/actions/action_error.h"
#include "custom_code/actions/decrypt_string_a_e_s.h"
#include "custom_code/actions/supprime_debut_fin.h"
#include "custom_code/actions/supprime_guillemet.h"

#include <gtest/gtest.h>

using namespace tarnwell::core;

namespace {

const QByteArray kIv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");

// "IV:ciphertext" in Base64, sealed under the key made from `secret`.
QString payload(const QByteArray& record, const QString& secret, const QByteArray& iv = kIv)
{
    return QString::fromLatin1(iv.toBase64() + ':' +
                               aesCbcEncrypt(record, aesKeyFromSecret(secret), iv)->toBase64());
}

// The failure decryptStringAES raises, as "reason: detail".
std::string failureOf(const QString& sealed, const QString& secret)
{
    try {
        decryptStringAES(sealed, secret);
    } catch (const ActionFailure& e) {
        return std::to_string(static_cast<int>(e.failure().reason)) + ": " +
               (e.failure().detail.isEmpty() ? e.failure().cause : e.failure().detail).toStdString();
    }
    ADD_FAILURE() << "nothing raised for " << sealed.toStdString();
    return {};
}

std::string failureOf(FailureReason reason, const char* detail)
{
    return std::to_string(static_cast<int>(reason)) + ": " + detail;
}

} // namespace

TEST(Unwrap, DropsTwoCharactersAtEachEndThenTheLeadMark)
{
    EXPECT_EQ(supprimeDebutFin(QStringLiteral("ab$xyz:cd")), QStringLiteral("$xyz:"));
    EXPECT_EQ(supprimeDebutFin(QStringLiteral("abcd")), QString());
    EXPECT_EQ(supprimeGuillemet(QStringLiteral("$xyz")), QStringLiteral("xyz"));
    EXPECT_EQ(supprimeGuillemet(QStringLiteral("$")), QString());
    // Positions count UTF-16 code units: a surrogate pair is two characters.
    EXPECT_EQ(supprimeDebutFin(QStringLiteral("\U0001F600x\U0001F600")), QStringLiteral("x"));
}

TEST(Unwrap, RefusesTooShortTexts)
{
    for (const QString& text : {QString(), QStringLiteral("a"), QStringLiteral("abc")}) {
        try {
            supprimeDebutFin(text);
            ADD_FAILURE() << "accepted " << text.toStdString();
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "La chaîne doit avoir au moins 4 caractères");
        }
    }
    EXPECT_THROW(supprimeGuillemet(QString()), std::out_of_range);
}

TEST(Unwrap, ChainOnTinyBodiesFailsAtTheRightStep)
{
    // Four characters unwrap to nothing, which has no lead mark.
    EXPECT_THROW(supprimeGuillemet(supprimeDebutFin(QStringLiteral("abcd"))), std::out_of_range);
    // Five leave one lead mark and an empty payload without ":".
    const SharedText empty = supprimeGuillemet(supprimeDebutFin(QStringLiteral("abcde")));
    EXPECT_THROW(decryptStringAES(empty, QString()), std::out_of_range);
}

TEST(AesKey, PadsWithSpacesToThirtyTwoUtf8Bytes)
{
    EXPECT_EQ(aesKeyFromSecret(QString()), QByteArray(32, ' '));
    EXPECT_EQ(aesKeyFromSecret(QStringLiteral("abc")), QByteArray("abc") + QByteArray(29, ' '));
    const QString exact(32, u'k');
    EXPECT_EQ(aesKeyFromSecret(exact), exact.toUtf8());
    EXPECT_EQ(aesKeyFromSecret(QString(33, u'k')).size(), 33);   // never shortened
    EXPECT_EQ(aesKeyFromSecret(QStringLiteral("é")).size(), 33); // two bytes for one character
}

TEST(Decrypt, OpensWhatWasSealedWithTheSameKey)
{
    const QByteArray record = R"({"uid":"1","title":"x"})";
    struct Case {
        const char* why;
        QString secret;
    };
    for (const Case& c :
         {Case{"empty key is 32 spaces", QString()}, Case{"short key", QStringLiteral("hunter2")},
          Case{"32 characters as typed", QString(32, u'Z')}}) {
        EXPECT_EQ(decryptStringAES(payload(record, c.secret), c.secret), QString::fromUtf8(record)) << c.why;
    }
    // A third piece after another ":" is ignored.
    EXPECT_EQ(decryptStringAES(QString(payload(record, QStringLiteral("k")) + QStringLiteral(":junk")),
                               QStringLiteral("k")),
              QString::fromUtf8(record));
}

TEST(Decrypt, ReadsUtf8AsUtf8AndARecordOfOtherBytesOneCharacterPerByte)
{
    // Valid UTF-8 reads as UTF-8: "Café" stays "Café", not "CafÃ©".
    EXPECT_EQ(decryptStringAES(payload("Caf\xC3\xA9 \xF0\x9F\x98\x80", {}), {}),
              QStringLiteral("Café \U0001F600"));
    // A record whose bytes are not UTF-8 (Latin-1, say) reads one character per byte.
    const QByteArray latin1Record = "{\"uid\":\"u\",\"title\":\"Caf\xE9\"}";
    const SharedText text = decryptStringAES(payload(latin1Record, {}), {});
    EXPECT_EQ(text, QStringLiteral("{\"uid\":\"u\",\"title\":\"Café\"}"));
    EXPECT_EQ(text.toUtf8(), QStringLiteral("{\"uid\":\"u\",\"title\":\"Café\"}").toUtf8());
    // Other bytes that are not UTF-8 are what a wrong key makes when its padding passes by chance.
    for (const QByteArray& bytes : {QByteArray("Caf\xE9 \xFF", 6), QByteArray("{\"title\":\"Caf\xE9\"}")}) {
        EXPECT_EQ(
            failureOf(payload(bytes, {}), {}),
            failureOf(FailureReason::WrongKey,
                      "the decrypted bytes are not UTF-8 text, nor a record read one character per byte"));
    }
}

TEST(Decrypt, RefusesMalformedPayloadsInCheckOrder)
{
    const QString good = payload("record", QStringLiteral("k"));
    const QString iv12 = QString::fromLatin1(QByteArray(12, 'i').toBase64());
    const QString ct = good.sliced(good.indexOf(u':') + 1);

    EXPECT_THROW(decryptStringAES(QStringLiteral("no separator"), {}), std::out_of_range);
    EXPECT_THROW(decryptStringAES(QString(QStringLiteral("*notbase64*:") + ct), {}), FormatError);
    EXPECT_THROW(decryptStringAES(QString(good.first(24) + QStringLiteral(":@@@@")), {}), FormatError);

    struct Case {
        const char* why;
        QString sealed;
        QString secret;
        std::string failure;
    };
    const Case cases[] = {
        {"12-byte IV, before anything else", iv12 + u':' + ct, QString(40, u'k'),
         failureOf(FailureReason::DamagedAnswer, "the IV is not 16 bytes long")},
        {"33-character key", good, QString(33, u'k'),
         failureOf(FailureReason::UnusableKey, "the key is over 32 characters")},
        {"non-ASCII key", good, QStringLiteral("clé"),
         failureOf(FailureReason::UnusableKey, "the key holds a character outside ASCII")},
        {"key checked before ciphertext", good.first(25) + QStringLiteral("QUJD"), QString(33, u'k'),
         failureOf(FailureReason::UnusableKey, "the key is over 32 characters")},
        {"empty ciphertext", good.first(25), QStringLiteral("k"),
         failureOf(FailureReason::DamagedAnswer, "the ciphertext is empty")},
        {"ciphertext of 3 bytes", good.first(25) + QStringLiteral("QUJD"), QStringLiteral("k"),
         failureOf(FailureReason::DamagedAnswer, "the ciphertext is not a whole number of 16-byte blocks")},
        {"wrong key", good, QStringLiteral("not the key"),
         failureOf(FailureReason::WrongKey, "the padding check failed")},
    };
    for (const Case& c : cases) {
        EXPECT_THROW(decryptStringAES(c.sealed, c.secret), std::invalid_argument) << c.why;
        EXPECT_EQ(failureOf(c.sealed, c.secret), c.failure) << c.why;
    }
}

TEST(Seal, BodyUnsealsThroughAllThreeSteps)
{
    const QByteArray record = "{\"uid\":7,\"title\":\"Caf\xC3\xA9\"}";
    const QByteArray body = *sealStringAES(record, QStringLiteral("secret"));
    EXPECT_TRUE(body.startsWith(kSealedPrefix));
    EXPECT_TRUE(body.endsWith(kSealedSuffix));
    const SharedText unwrapped = supprimeGuillemet(supprimeDebutFin(SharedText::fromLatin1(body)));
    EXPECT_EQ(decryptStringAES(unwrapped, QStringLiteral("secret")), QString::fromUtf8(record));
    // A fresh IV every time: the same record never seals to the same body.
    EXPECT_NE(*sealStringAES(record, QStringLiteral("secret")), body);
    EXPECT_EQ(sealStringAES(record, QString(33, u'k')).error(), AesFailure::KeyLength);
}

TEST(Seal, ABodyWithAByteOrderMarkInFrontUnsealsToo)
{
    const QByteArray record = "{\"uid\":7,\"title\":\"Caf\xC3\xA9\"}";
    const QByteArray body = *sealStringAES(record, QStringLiteral("secret"));
    const QByteArray bom = "\xEF\xBB\xBF";
    // Wrapper characters of ASCII (the body is then held one byte per character) and not.
    for (const QByteArray& marked :
         {QByteArray(bom + body), QByteArray(bom + "\xC3\xA9\xC3\xA9" + body.sliced(2))}) {
        const SharedText unwrapped = supprimeGuillemet(supprimeDebutFin(SharedText::fromUtf8(marked)));
        EXPECT_EQ(decryptStringAES(unwrapped, QStringLiteral("secret")), QString::fromUtf8(record))
            << marked.first(8).toHex().toStdString();
    }
}

TEST(SharedText, AByteOrderMarkInFrontIsNoPartOfTheText)
{
    struct Case {
        QByteArray utf8;
        QString text;
    };
    const QByteArray bom = "\xEF\xBB\xBF";
    const Case cases[] = {
        {"", QString()},
        {bom, QString()},
        {bom + "abc", QStringLiteral("abc")},
        {bom + "Caf\xC3\xA9 \xF0\x9F\x98\x80", QStringLiteral("Café \U0001F600")},
        {bom + bom + "a", QStringLiteral("\uFEFFa")}, // only the first is a mark
        {"a" + bom, QStringLiteral("a\uFEFF")},       // elsewhere it is a character
        {bom + "a\xFF", QStringLiteral("a\uFFFD")},   // invalid UTF-8 after it
    };
    for (const Case& c : cases) {
        const SharedText text = SharedText::fromUtf8(c.utf8);
        const std::string why = c.utf8.toHex().toStdString();
        EXPECT_EQ(text.size(), c.text.size()) << why;
        EXPECT_EQ(text.toString(), c.text) << why;
        EXPECT_EQ(text.toUtf8(), c.text.toUtf8()) << why;
        EXPECT_EQ(text, SharedText(c.text)) << why;
        for (qsizetype from = 0; from <= text.size(); ++from) {
            EXPECT_EQ(text.sliced(from).toString(), c.text.sliced(from)) << why << " from " << from;
        }
    }
}

TEST(SharedText, FormsSizesAndSlicesShareTheirBuffer)
{
    const QByteArray ascii = "[\"$abc:def\"]";
    const SharedText body = SharedText::fromLatin1(ascii);
    const SharedText payload = supprimeGuillemet(supprimeDebutFin(body));
    EXPECT_TRUE(payload.isLatin1());
    EXPECT_EQ(payload.latin1().data(), ascii.constData() + 3); // a view, not a copy
    EXPECT_EQ(payload, QStringLiteral("abc:def"));

    // UTF-8 stays UTF-8 and counts UTF-16 units; it is handed on without a copy.
    const QByteArray utf8 = "Caf\xC3\xA9 \xF0\x9F\x98\x80";
    const SharedText record = SharedText::fromUtf8(utf8);
    EXPECT_FALSE(record.isLatin1() || record.isUtf16());
    EXPECT_EQ(record.size(), 7);
    EXPECT_EQ(record.toUtf8().constData(), utf8.constData());
    EXPECT_EQ(record, QStringLiteral("Café \U0001F600"));
    EXPECT_EQ(record.sliced(5), QStringLiteral("\U0001F600"));
    EXPECT_EQ(SharedText::fromUtf8(ascii).toUtf8().constData(), ascii.constData());
    EXPECT_EQ(SharedText::fromUtf8("a\xFF"), QStringLiteral("a\uFFFD")); // invalid UTF-8
    EXPECT_EQ(SharedText::fromLatin1("Caf\xE9").toUtf8(), QByteArray("Caf\xC3\xA9"));
}

TEST(SharedText, Utf16LengthCountsCharactersOfEveryWidthWhereverTheyFall)
{
    // ASCII is counted eight bytes at a time: characters of two, three and four bytes (two units)
    // at each place in a word, and across two words.
    for (const char* character : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}) {
        for (int at = 0; at <= 17; ++at) {
            const QByteArray text = QByteArray(at, 'a') + character + QByteArray(17 - at, 'b');
            EXPECT_EQ(utf16Length(text), QString::fromUtf8(text).size()) << character << at;
        }
    }
}
