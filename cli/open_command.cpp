// The command that talks to the storage service: open (the whole road).
#include "arguments.h"
#include "backend/api_requests/api_calls.h"
#include "backend/api_requests/response_wipe.h"
#include "cli_io.h"
#include "commands.h"
#include "core/base64.h"
#include "core/console_log.h"
#include "core/errors.h"
#include "core/json_field.h"
#include "core/wipe.h"
#include "custom_code/actions/parsing_data_uid.h"
#include "exit_codes.h"
#include "unseal.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QScopeGuard>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

using namespace tarnwell::core;

namespace tarnwell::cli {

namespace {

const char* const kOpenUsage =
    "Usage: tarnwell open ID [--key-file FILE] [--field PATH]...\n"
    "                        [--picture FILE [--strip-metadata]] [--verbose]\n"
    "\n"
    "Fetches the sealed document ID from the storage service, unwraps and decrypts\n"
    "it, and prints the record's title, creation time, description and location.\n"
    "The service is TARNWELL_STORAGE_ORIGIN when set, else the public one.\n"
    "\n"
    "  --key-file FILE  read the secret key from FILE (up to its first line end);\n"
    "                   without it the key is read from standard input, with a\n"
    "                   prompt and no echo on a terminal\n"
    "  --field PATH     print these JSONPath fields instead, one line each\n"
    "  --picture FILE   write the record's decoded picture to FILE, as it came\n"
    "  --strip-metadata without the picture's metadata (see tarnwell strip --help);\n"
    "                   a picture that is not JPEG, PNG or WebP is refused (exit 9)\n"
    "  --verbose        also print the record's console lines\n";

} // namespace

int runOpen(const QStringList& argList)
{
    const QString keyFile = QStringLiteral("--key-file"), field = QStringLiteral("--field"),
                  picture = QStringLiteral("--picture"), verbose = QStringLiteral("--verbose"),
                  stripMetadata = QStringLiteral("--strip-metadata");
    const auto parsed =
        parseCommandLine(argList, {kOpenUsage, {keyFile, field, picture}, {verbose, stripMetadata}});
    if (!parsed) {
        return kExitOk;
    }
    const Arguments& args = *parsed;
    if (args.positional.size() != 1) {
        throw CommandError(kExitUsage, "open needs exactly one document ID (see --help)");
    }
    if (args.hasSwitch(stripMetadata) && !args.value(picture)) {
        throw CommandError(kExitUsage, "--strip-metadata goes with --picture FILE");
    }
    const QStringList paths = args.values.value(field);
    for (const QString& path : paths) {
        try {
            getJsonField(nullptr, path.toStdString()); // refuse a bad query before any network use
        } catch (const FormatError& e) {
            throw CommandError(kExitBadQuery, e.what());
        }
    }
    const QString secretKey = readSecretKey(args.value(keyFile));

    // Everything that holds the body, the record or the picture is wiped when it is let go of,
    // on failure too (core/wipe.h).
    ApiCallResponse response = QCoro::waitFor(GetDataAkordCall::call(args.positional.first()));
    const auto wipeResponse = qScopeGuard([&response] { wipeAndRelease(response); });
    if (const auto failure = failureOf(response)) {
        const std::string detail =
            response.statusCode() == -1
                ? storageServiceOrigin().toStdString() + ": " + response.failureText().toStdString()
                : "HTTP " + std::to_string(response.statusCode());
        throw commandError(exitCodeFor(failure->reason), *failure, detail);
    }
    SharedText body;
    try {
        body = response.bodyTextView();
    } catch (const FormatError& e) {
        throw commandError(kExitUnreachable, {FailureReason::DamagedAnswer}, e.what());
    }
    wipeAndRelease(response); // the body's text is then its buffer's only holder: unsealed in place
    QByteArray recordBytes = unsealBody(std::move(body), secretKey, BodySource::Service);
    if (!recordBytes.isValidUtf8()) {
        // What a wrong key gives when its padding check passes by chance.
        const Failure failure = *recordTextFailure(recordBytes);
        wipeAndRelease(recordBytes);
        throw commandError(kExitUnseal, failure, "the record is not UTF-8 text");
    }
    // The bytes' buffer is longer than the record (it held the Base64 ciphertext): what lies beyond
    // is given back before the record is parsed next to it.
    recordBytes.squeeze();
    const auto wipeRecordBytes = qScopeGuard([&recordBytes] { wipeAndRelease(recordBytes); });
    // With --picture and no --field (a field may be the picture's text), the picture's Base64 is read
    // where it is, in the record's own buffer, and decoded there: the record is then the only large
    // buffer.
    const bool pictureInPlace = args.value(picture) && paths.isEmpty();
    std::optional<TextInPlace> pictureText;

    setConsoleLogEnabled(args.hasSwitch(verbose));
    std::optional<Json> record;
    const auto wipeRecord = qScopeGuard([&record] {
        if (record) {
            wipeJson(*record);
        }
    });
    try {
        if (pictureInPlace) {
            record = parsingDataUidLeavingPicture(recordBytes, pictureText);
        } else {
            SharedText recordText = SharedText::fromUtf8(std::exchange(recordBytes, QByteArray()));
            record = parsingDataUid(recordText); // the parsed record then holds all it needs
        }
    } catch (const FormatError& e) {
        throw commandError(kExitNotJson, {FailureReason::NotARecord}, std::string("not JSON: ") + e.what());
    }
    setConsoleLogEnabled(true);
    if (!record) {
        throw CommandError(kExitNotDocument, "the record is not a document record (no \"uid\")");
    }

    // Collected first, so that a failure prints nothing; each value escaped on a terminal. Before
    // the picture, whose text is then decoded in place.
    std::vector<std::pair<std::string, std::string>> lines;
    const auto wipeLines = qScopeGuard([&lines] {
        for (auto& line : lines) {
            wipeAndRelease(line.second);
        }
    });
    if (paths.isEmpty()) {
        for (const char* key : {"title", "createdTime", "description", "location"}) {
            lines.emplace_back(std::string(key) + ": ",
                               textFormUtf8(getJsonField(&*record, std::string("$.") + key)));
        }
    } else {
        for (const QString& path : paths) {
            lines.emplace_back(std::string(), textFormUtf8(getJsonField(&*record, path.toStdString())));
        }
    }

    if (const auto pictureFile = args.value(picture)) {
        // The picture's bytes take the place of its text (in the record's buffer, or in the parsed
        // record's string): no second buffer of the picture's size.
        char* text = nullptr;
        std::optional<qsizetype> size;
        if (pictureText) {
            text = recordBytes.data() + pictureText->offset;
            size = decodePictureBase64InPlace(text, static_cast<qsizetype>(pictureText->size));
        } else if (const auto base64 = record->find("imageBase64Stringed");
                   base64 != record->end() && base64->is_string()) {
            std::string& inRecord = base64->get_ref<std::string&>();
            text = inRecord.data();
            size = decodePictureBase64InPlace(text, static_cast<qsizetype>(inRecord.size()));
        }
        if (!size) {
            throw CommandError(kExitNotDocument, "the record has no picture in Base64");
        }
        const QByteArray bytes = QByteArray::fromRawData(text, *size);
        if (args.hasSwitch(stripMetadata)) {
            QByteArray stripped = strippedPicture(bytes);
            const auto wipeStripped = qScopeGuard([&stripped] { wipeAndRelease(stripped); });
            writeOutputFile(*pictureFile, stripped);
        } else {
            writeOutputFile(*pictureFile, bytes);
        }
    }

    for (const auto& [label, value] : lines) {
        writeBytes(QByteArray::fromStdString(label));
        writeRecordText(value);
        writeBytes("\n");
    }
    return kExitOk;
}

} // namespace tarnwell::cli
