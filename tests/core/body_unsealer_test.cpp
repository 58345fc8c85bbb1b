// Unsealing a body as it arrives gives the verdict of unsealing it whole, however it is cut.
#include "core/body_unsealer.h"
#include "core/errors.h"
#include "core/sealing.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <optional>
#include <vector>

using namespace tarnwell::core;

namespace {

const QString kSecret = QStringLiteral("secret");

std::optional<QByteArray> contentTypeFor(BodyCharset charset)
{
    switch (charset) {
    case BodyCharset::Utf8:
        return QByteArray("text/plain; charset=utf-8");
    case BodyCharset::UsAscii:
        return QByteArray("text/plain; charset=us-ascii");
    case BodyCharset::Latin1:
        break;
    }
    return std::nullopt;
}

// The whole road: the body read as text under its charset (leniently, for a file), then unsealed.
Result<QByteArray> wholeRoad(const QByteArray& body, const QString& key, BodyOrigin origin,
                             BodyCharset charset)
{
    if (origin == BodyOrigin::File) {
        return unsealBody(SharedText::fromUtf8(body), key, origin);
    }
    try {
        const auto type = contentTypeFor(charset);
        return unsealBody(decodeBodyText(type ? std::optional<QByteArrayView>(*type) : std::nullopt, body),
                          key, origin);
    } catch (const FormatError& e) {
        return bodyTextFailure(QString::fromUtf8(e.what()));
    }
}

std::string describe(const Result<QByteArray>& result)
{
    if (result) {
        return "record " + result->toHex().left(40).toStdString();
    }
    const Failure& f = result.error();
    return "failure " + std::to_string(static_cast<int>(f.reason)) + " / " + f.cause.toStdString() + " / " +
           f.detail.toStdString();
}

// Cuts `body` at `cuts` (sorted offsets) and feeds the pieces; the verdict, or nothing where the
// streaming road hands a file's lenient text back to the whole road.
std::optional<Result<QByteArray>> streamed(const QByteArray& body, const std::vector<qsizetype>& cuts,
                                           const QString& key, BodyOrigin origin, BodyCharset charset,
                                           qint64 announced)
{
    BodyUnsealer unsealer(origin, charset, announced);
    qsizetype at = 0;
    for (qsizetype cut : cuts) {
        unsealer.take(QByteArrayView(body).sliced(at, cut - at));
        at = cut;
    }
    unsealer.take(QByteArrayView(body).sliced(at));
    auto verdict = unsealer.finish(key);
    if (origin == BodyOrigin::File && unsealer.textFault()) {
        return std::nullopt;
    }
    return verdict;
}

// Every byte its own piece, pieces of 3, one cut at each place, and random cuts.
std::vector<std::vector<qsizetype>> cutsOf(qsizetype size, QRandomGenerator& random)
{
    std::vector<std::vector<qsizetype>> all{{}};
    std::vector<qsizetype> each, threes;
    for (qsizetype at = 1; at < size; ++at) {
        each.push_back(at);
        if (at % 3 == 0) {
            threes.push_back(at);
        }
    }
    all.push_back(each);
    all.push_back(threes);
    for (qsizetype at = 1; at < size && at < 40; ++at) {
        all.push_back({at});
        all.push_back({size - at});
    }
    for (int round = 0; round < 8; ++round) {
        std::vector<qsizetype> cuts;
        for (qsizetype at = 0; size > 1;) {
            at += 1 + static_cast<qsizetype>(
                          random.bounded(static_cast<quint32>(std::max<qsizetype>(size / 4, 2))));
            if (at >= size) {
                break;
            }
            cuts.push_back(at);
        }
        all.push_back(cuts);
    }
    return all;
}

void expectSameVerdict(const QByteArray& body, const QString& key, QRandomGenerator& random)
{
    for (const BodyOrigin origin : {BodyOrigin::Service, BodyOrigin::File}) {
        for (const BodyCharset charset : {BodyCharset::Utf8, BodyCharset::UsAscii, BodyCharset::Latin1}) {
            if (origin == BodyOrigin::File && charset != BodyCharset::Utf8) {
                continue; // a file is read as UTF-8
            }
            const Result<QByteArray> whole = wholeRoad(body, key, origin, charset);
            for (const auto& cuts : cutsOf(body.size(), random)) {
                for (const qint64 announced : {qint64{-1}, qint64{body.size()}}) {
                    const auto piecewise = streamed(body, cuts, key, origin, charset, announced);
                    if (!piecewise) {
                        EXPECT_FALSE(body.isValidUtf8()) << body.toHex().toStdString();
                        continue;
                    }
                    ASSERT_EQ(describe(*piecewise), describe(whole))
                        << "body " << body.toHex().toStdString() << ", charset " << static_cast<int>(charset)
                        << ", origin " << static_cast<int>(origin) << ", " << cuts.size() << " cuts";
                    if (whole) {
                        ASSERT_EQ(**piecewise, *whole);
                    }
                }
            }
        }
    }
}

// A sealed body's parts: "IV", "ciphertext" in Base64.
struct Sealed {
    QByteArray iv, ciphertext;
};
Sealed sealedParts(const QByteArray& record, const QString& key = kSecret)
{
    const QByteArray body = *sealStringAES(record, key);
    const QByteArray payload = body.sliced(3, body.size() - 5);
    const qsizetype colon = payload.indexOf(':');
    return {payload.first(colon), payload.sliced(colon + 1)};
}

} // namespace

TEST(BodyUnsealer, GivesTheWholeRoadsVerdictForEachCaseHoweverTheBodyIsCut)
{
    QRandomGenerator random(27);
    const QByteArray record = "{\"uid\":7,\"title\":\"Caf\xC3\xA9\",\"imageBase64Stringed\":\"AAAA\"}";
    const Sealed sealed = sealedParts(record);
    const QByteArray good = "[\"$" + sealed.iv + ':' + sealed.ciphertext + "\"]";
    const QByteArray bom = "\xEF\xBB\xBF";
    const QByteArray unpadded = QByteArray(sealed.ciphertext).replace("=", "");
    const QByteArray notUtf8Record = *sealStringAES("\xFF\xFE{}", kSecret);
    const QByteArray cases[] = {
        good,
        bom + good, // the mark only names the encoding
        "\xC3\xA9\xC3\xA9$" + sealed.iv + ':' + sealed.ciphertext +
            QByteArray("\xE2\x82\xAC\""),                                         // wrapper of non-ASCII
        "ab\xC3\xA9" + sealed.iv + ':' + sealed.ciphertext + "x\xF0\x9F\x98\x80", // a lead mark of two bytes
        "[\"$" + sealed.iv + ':' + sealed.ciphertext + ":more \xC3\xA9 \xFF:\"]", // a third part is not read
        "[\"$" + sealed.iv + ':' + unpadded + "\"]", // no padding is accepted too
        "",
        "a",
        "abc",
        "abcd",
        bom + "abcd",
        "ab\xC3\xA9\xC3", // ends inside a character
        "abcde",
        "[\"$" + sealed.iv + sealed.ciphertext + "\"]",        // no separator
        "[\"$" + sealed.iv + "!:" + sealed.ciphertext + "\"]", // IV not Base64
        "[\"$" + sealed.iv + ':' + sealed.ciphertext.first(8) + "=" + sealed.ciphertext.sliced(8) + "\"]",
        "[\"$" + sealed.iv + ':' + sealed.ciphertext + "\xC3\xA9\"]",     // ciphertext not Base64
        "[\"$" + sealed.iv + ':' + sealed.ciphertext + "A\"]",            // a length no padding allows
        "[\"$" + sealed.iv.first(20) + ':' + sealed.ciphertext + "\"]",   // IV of 15 bytes
        "[\"$" + sealed.iv + sealed.iv + ':' + sealed.ciphertext + "\"]", // IV of 32 bytes
        "[\"$" + sealed.iv + ":\"]",                                      // ciphertext empty
        "[\"$" + sealed.iv + ':' + sealed.ciphertext.first(sealed.ciphertext.size() - 4) + "\"]", // cut short
        "[\"$:" + sealed.ciphertext + "\"]",                                                      // IV empty
        "[\"$" + sealed.iv + ':' + sealedParts(record, QStringLiteral("other")).ciphertext +
            "\"]",                                                // wrong key
        notUtf8Record,                                            // decrypts to bytes that are not UTF-8
        "[\"$" + sealed.iv + ":\xFF" + sealed.ciphertext + "\"]", // a byte no UTF-8 has
        "\xE9\xE9$" + sealed.iv + ':' + sealed.ciphertext + "\xE9\xE9", // Latin-1 wrapper
    };
    for (const QByteArray& body : cases) {
        expectSameVerdict(body, kSecret, random);
        if (HasFatalFailure()) {
            return;
        }
    }
    // The key's own faults.
    expectSameVerdict(good, QString(33, u'k'), random);
    expectSameVerdict(good, QStringLiteral("caf\u00E9"), random);
}

TEST(BodyUnsealer, GivesTheWholeRoadsVerdictForBodiesPutTogetherAtRandom)
{
    QRandomGenerator random(2026);
    const Sealed sealed = sealedParts("{\"uid\":1}");
    const std::vector<QByteArray> fronts{"", "[\"$", "\xC3\xA9\"$", "\xEF\xBB\xBF", "\xEF\xBB\xBF[\"$", "a",
                                         "\xE2\x82\xAC",
                                         // characters of two UTF-16 units, whole or cut by the lead mark
                                         "\xF0\x9F\x98\x80", "a\xF0\x9F\x98\x80", "ab\xF0\x9F\x98\x80"};
    const std::vector<QByteArray> ivs{sealed.iv,       "",        sealed.iv.first(22), "AAAA", "A=AA",
                                      sealed.iv + "=", "\xC3\xA9"};
    const std::vector<QByteArray> middles{":", "", "::", ":\xFF"};
    const std::vector<QByteArray> ciphertexts{sealed.ciphertext,          "",
                                              sealed.ciphertext.first(7), sealed.ciphertext.chopped(2),
                                              sealed.ciphertext + "==",   "\xC3\xA9"};
    const std::vector<QByteArray> ends{"\"]",
                                       "",
                                       "\"",
                                       ":x\"]",
                                       "\xC3\xA9\xC3\xA9",
                                       "\xC3",
                                       ":\xE2\x82\xAC\"",
                                       "\xF0\x9F\x98\x80",
                                       "\xF0\x9F\x98\x80x",
                                       "x\xF0\x9F\x98\x80",
                                       ":\xF0\x9F\x98\x80x"};
    const auto pick = [&random](const std::vector<QByteArray>& from) {
        return from[random.bounded(static_cast<quint32>(from.size()))];
    };
    for (int round = 0; round < 600; ++round) {
        const QByteArray body = pick(fronts) + pick(ivs) + pick(middles) + pick(ciphertexts) + pick(ends);
        expectSameVerdict(body, kSecret, random);
        if (HasFatalFailure()) {
            return;
        }
    }
}
