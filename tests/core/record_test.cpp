// Accepting a document record, its console lines, and reading fields by JSONPath.
#include "core/errors.h"
#include "core/json_field.h"
#include "custom_code/actions/parsing_data_uid.h"

#include <QLoggingCategory>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string_view>

using namespace tarnwell::core;

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// With `picture`, the picture's text is left in place, and where it lies in `text` is told.
std::optional<Json> parseCapturing(const char* text, std::string& log,
                                   std::optional<TextInPlace>* picture = nullptr)
{
    CaptureStdout();
    std::optional<Json> record;
    try {
        auto parsed = parsingDataUid(SharedText::fromUtf8(QByteArray(text)),
                                     picture != nullptr ? PictureText::LeftInPlace : PictureText::Copied);
        if (parsed) {
            record = std::move(parsed->fields);
            if (picture != nullptr) {
                *picture = parsed->picture;
            }
        }
    } catch (...) {
        log = GetCapturedStdout();
        throw;
    }
    log = GetCapturedStdout();
    return record;
}

constexpr char kRejected[] = "La clé UID n'a pas été trouvée dans l'objet JSON.\n";

} // namespace

TEST(ParsingDataUid, LogsTheSevenFieldsOfARecordRedactedUnlessAsked)
{
    struct Case {
        const char* rules;
        const char* log;
    };
    const Case cases[] = {
        // By default each value shows only its length in UTF-16 code units ("🌊" counts two).
        {"",
         "UID: [3 characters]\ntitle: [7 characters]\ndescription: [1 character]\nlocation: [7 characters]\n"
         "imageUrl: null\ncreatedTime: [10 characters]\nimageBase64Stringed: [4 characters]\n"},
        {"tarnwell.record.values.debug=true",
         "UID: u-1\ntitle: Café 🌊\ndescription: d\nlocation: {\"x\":1}\nimageUrl: null\n"
         "createdTime: 1700000000\nimageBase64Stringed: AAAA\n"},
    };
    const char* const text = R"({"extra":1,"uid":"u-1","title":"Café 🌊","description":"d",
            "location":{"x":1},"imageUrl":null,"createdTime":1700000000,"imageBase64Stringed":"AAAA"})";
    for (const Case& c : cases) {
        QLoggingCategory::setFilterRules(QString::fromLatin1(c.rules));
        std::string log;
        const auto record = parseCapturing(text, log);
        ASSERT_TRUE(record);
        EXPECT_EQ((*record)["title"], "Café 🌊");
        EXPECT_EQ(log, c.log) << c.rules;

        // The picture left in the text: the same lines, the text found where it lies.
        std::optional<TextInPlace> picture;
        const auto leaving = parseCapturing(text, log, &picture);
        ASSERT_TRUE(leaving && picture);
        EXPECT_EQ((*leaving)["imageBase64Stringed"], "");
        EXPECT_EQ(std::string_view(text).substr(picture->offset, picture->size), "AAAA");
        EXPECT_EQ(log, c.log) << c.rules << " (picture in place)";
    }
    QLoggingCategory::setFilterRules(QString());
}

TEST(ParsingDataUid, OnlyThePresenceOfUidCounts)
{
    std::string log;
    ASSERT_TRUE(parseCapturing(R"({"uid":null})", log));
    EXPECT_EQ(log, "UID: null\ntitle: null\ndescription: null\nlocation: null\nimageUrl: null\n"
                   "createdTime: null\nimageBase64Stringed: null\n");

    for (const char* notARecord : {R"([{"uid":1}])", "42", R"("uid")", "true", "null", R"({"UID":1})"}) {
        EXPECT_FALSE(parseCapturing(notARecord, log)) << notARecord;
        EXPECT_EQ(log, kRejected) << notARecord;
    }
}

TEST(ParsingDataUid, TextThatIsNotJsonFailsWithoutLogging)
{
    for (const char* text : {"", "{", "{'uid':1}", "{\"uid\":1} trailing"}) {
        std::string log;
        EXPECT_THROW(parseCapturing(text, log), FormatError) << text;
        EXPECT_EQ(log, "") << text;
    }
}

TEST(GetJsonField, NothingOneValueOrAList)
{
    const Json record = Json::parse(R"({"uid":1,"title":"T","nothing":null,"tags":["a","b","c"]})");
    EXPECT_TRUE(getJsonField(nullptr, "$.title").isNothing());
    EXPECT_TRUE(getJsonField(&record, "$.missing").isNothing());
    EXPECT_TRUE(getJsonField(&record, "$.nothing").isNothing());

    const JsonField title = getJsonField(&record, "$.title");
    EXPECT_EQ(title.value(), &record["title"]); // the value inside the record, not a copy
    const JsonField tags = getJsonField(&record, "$.tags");
    EXPECT_FALSE(tags.isList()); // one match that is an array stays one value

    const JsonField three = getJsonField(&record, "$.tags[*]");
    ASSERT_TRUE(three.isList());
    EXPECT_EQ(three.values().size(), 3u);
    EXPECT_EQ(textForm(three), QStringLiteral(R"(["a","b","c"])"));

    EXPECT_THROW(getJsonField(&record, "$.["), FormatError);
    EXPECT_THROW(getJsonField(&record, "title"), FormatError);
}

TEST(TextForm, OfEveryKindOfValue)
{
    const Json values =
        Json::parse(R"({"s":"plain \"text\"","t":true,"f":false,"i":-42,"u":18446744073709551615,
        "r":1.5,"e":1e100,"a":[1,"x",null],"o":{"k":"v"},"n":null})");
    const std::pair<const char*, const char*> cases[] = {
        {"$.s", "plain \"text\""},       {"$.t", "true"}, {"$.f", "false"},      {"$.i", "-42"},
        {"$.u", "18446744073709551615"}, {"$.r", "1.5"},  {"$.e", "1e+100"},     {"$.a", R"([1,"x",null])"},
        {"$.o", R"({"k":"v"})"},         {"$.n", "null"}, {"$.missing", "null"},
    };
    for (const auto& [path, text] : cases) {
        EXPECT_EQ(textFormUtf8(getJsonField(&values, path)), text) << path;
    }
}

TEST(JsonReader, RepeatedNamesKeepTheirFirstPlaceAndLastValue)
{
    // Below and above the size from which names are looked up in an index.
    for (const int members : {3, 40}) {
        std::string text = "{";
        for (int i = 0; i < members; ++i) {
            text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
        }
        text += "\"k1\":\"again\",\"last\":true,\"k1\":\"final\"}";
        const Json object = parseJson(text);
        ASSERT_EQ(object.size(), static_cast<std::size_t>(members + 1)) << members;
        EXPECT_EQ(std::next(object.begin())->get<std::string>(), "final") << members;
        EXPECT_EQ(object.back(), true) << members;
    }
}

TEST(JsonReader, LeavesAPlainTextInPlaceOnlyForTheTopLevelMember)
{
    struct Case {
        const char* json;
        std::optional<std::string_view> inPlace; // the text left in the source
        const char* picture;                     // the member's value as parsed
    };
    const Case cases[] = {
        {R"({"uid":1,"p":"QUJD"})", "QUJD", ""},
        {"\xEF\xBB\xBF{\"p\" : \"QUJD\" }", "QUJD", ""},      // after a byte order mark and blanks
        {R"({"p":""})", "", ""},                              // empty, still in place
        {R"({"p":"a\/b"})", std::nullopt, "a/b"},             // an escape: read as usual
        {R"({"p":7})", std::nullopt, "7"},                    // not a text
        {R"({"p":"QUJD","p":"x\ny"})", std::nullopt, "x\ny"}, // the last value counts
        {R"({"p":1,"p":"QUJD"})", "QUJD", ""},
        {R"({"q":{"p":"QUJD"}})", std::nullopt, "null"}, // deeper members are read as usual
        {R"([{"p":"QUJD"}])", std::nullopt, "null"},
    };
    for (const Case& c : cases) {
        const std::string_view json(c.json);
        std::optional<TextInPlace> inPlace;
        const Json value = parseJsonLeavingText(json, "p", inPlace);
        ASSERT_EQ(inPlace.has_value(), c.inPlace.has_value()) << c.json;
        if (inPlace) {
            EXPECT_EQ(json.substr(inPlace->offset, inPlace->size), *c.inPlace) << c.json;
        }
        EXPECT_EQ(textFormUtf8(getJsonField(&value, "$.p")), c.picture) << c.json;
    }
    std::optional<TextInPlace> inPlace;
    for (const char* bad : {"{\"p\":\"\xFF\"}", R"({"p":"QUJD)",
                            R"({"p":"QUJD"})"
                            "x"}) {
        EXPECT_THROW(parseJsonLeavingText(bad, "p", inPlace), FormatError) << bad;
    }
}

TEST(JsonReader, AStringEndsAtItsFirstQuoteEscapeOrControlCharacterWhereverItFalls)
{
    // Plain bytes are read in blocks (of 32 or 8): the byte that ends a run at each place in two
    // blocks and past them, and bytes that must not end one (a space, DEL, a character of several
    // bytes, the byte 0x9F whose low bits are a control character's).
    const std::string plain(75, 'A');
    for (std::size_t at = 0; at <= plain.size(); ++at) {
        const std::string before = plain.substr(0, at);
        const std::string after = plain.substr(at);
        const auto read = [](const std::string& text) { return parseJson("[\"" + text + "\"]").at(0); };
        EXPECT_EQ(read(before + "\\n" + after), before + "\n" + after) << at;
        EXPECT_EQ(read(before + " \x7F\xC3\xA9\xC2\x9F" + after), before + " \x7F\xC3\xA9\xC2\x9F" + after)
            << at;
        EXPECT_THROW(read(before + "\x01" + after), FormatError) << at;
        EXPECT_THROW(read(before + "\x1F" + after), FormatError) << at;
        EXPECT_THROW(read(before + "\xFF" + after), FormatError) << at;
        std::optional<TextInPlace> inPlace;
        const std::string record = R"({"p":")" + before + "\",\"q\":\"" + after + "\"}";
        const Json value = parseJsonLeavingText(record, "p", inPlace);
        ASSERT_TRUE(inPlace.has_value()) << at;
        EXPECT_EQ(record.substr(inPlace->offset, inPlace->size), before) << at;
        EXPECT_EQ(value.at("q"), after) << at;
    }
}

TEST(JsonReader, ALoneSurrogateEscapeReadsAsTheReplacementCharacter)
{
    struct Case {
        const char* json;
        const char* utf8;
    };
    const Case cases[] = {
        {R"("\ud800")", "\uFFFD"},
        {R"("\udc00")", "\uFFFD"},
        {R"("\ud800x")", "\uFFFDx"},
        {R"("\uDBFF\u0041")", "\uFFFDA"},      // a high surrogate before another escape
        {R"("\udc00\ud800")", "\uFFFD\uFFFD"}, // a pair in the wrong order
        {R"("\ud83d\ude00")", "\U0001F600"},   // a pair still makes one character
        {R"({"\ud800":1})", "{\"\uFFFD\":1}"}, // in a name too
    };
    for (const Case& c : cases) {
        const Json value = parseJson(c.json);
        EXPECT_EQ(textFormUtf8(getJsonField(&value, "$")), c.utf8) << c.json;
    }
    for (const char* bad : {R"("\ud800\u")", R"("\ud80")", R"("\ud800\ud8")", R"("\uZ800")"}) {
        EXPECT_THROW(parseJson(bad), FormatError) << bad;
    }
}

TEST(JsonReader, NumbersReadTheSameUnderACommaDecimalLocale)
{
    // A German locale of the test's own, so that it does not depend on the machine's list.
    QTemporaryDir locales;
    ASSERT_EQ(std::system(("localedef -i de_DE -f UTF-8 " +
                           locales.filePath(QStringLiteral("de_DE.UTF-8")).toStdString() + " 2>/dev/null")
                              .c_str()),
              0);
    qputenv("LOCPATH", locales.path().toUtf8());
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    ASSERT_EQ(std::strtod("1,5", nullptr), 1.5); // the C library now reads a comma

    struct Case {
        const char* text;
        double value;
    };
    const Case cases[] = {
        {"48.85", 48.85},
        {"-1.5e3", -1500},
        {"1E-2", 0.01},
        {"123e-10000000", 0},
        {"-1e-400", -0.0},
        {"0.000001e-320", 0},
        {"4.9e-324", 4.9e-324},
        // Exponents at the edge of a 64-bit integer, with a mantissa that moves them further out.
        {"0.0000001e-9223372036854775807", 0},
        {"-0.01e-0009223372036854775807", -0.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseJson(c.text).get<double>(), c.value) << c.text;
    }
    EXPECT_THROW(parseJson("1e400"), FormatError);
    EXPECT_THROW(parseJson("[-12345678901234567890e300]"), FormatError);
    EXPECT_THROW(parseJson("1000000e9223372036854775807"), FormatError);
    EXPECT_THROW(parseJson("15466000e0009223372036854775807"), FormatError);
    const Json list = parseJson("[1, 1.5, 2]");
    const auto matches = getJsonField(&list, "$[?@ == 1.5]");
    ASSERT_TRUE(matches.value());
    EXPECT_EQ(*matches.value(), 1.5);
    EXPECT_THROW(getJsonField(&list, "$[?@ == 1e400]"), FormatError);
    std::setlocale(LC_ALL, "C");
}
