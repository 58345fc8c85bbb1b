// The command that talks to the storage service: open (the whole road).
#include "arguments.h"
#include "backend/api_requests/api_calls.h"
#include "cli_io.h"
#include "commands.h"
#include "core/base64.h"
#include "core/console_log.h"
#include "core/errors.h"
#include "core/json_field.h"
#include "custom_code/actions/parsing_data_uid.h"
#include "exit_codes.h"
#include "unseal.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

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

    ApiCallResponse response = QCoro::waitFor(GetDataAkordCall::call(args.positional.first()));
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
    response = ApiCallResponse(); // the body's text is then its buffer's only holder: unsealed in place
    QByteArray recordBytes = unsealBody(std::move(body), secretKey, BodySource::Service);
    if (!recordBytes.isValidUtf8()) {
        // What a wrong key gives when its padding check passes by chance.
        throw commandError(kExitUnseal, *recordTextFailure(recordBytes), "the record is not UTF-8 text");
    }
    SharedText recordText = SharedText::fromUtf8(std::move(recordBytes));

    setConsoleLogEnabled(args.hasSwitch(verbose));
    std::optional<Json> record;
    try {
        record = parsingDataUid(recordText);
    } catch (const FormatError& e) {
        throw commandError(kExitNotJson, {FailureReason::NotARecord}, std::string("not JSON: ") + e.what());
    }
    setConsoleLogEnabled(true);
    recordText = SharedText(); // the parsed record holds all it needs
    if (!record) {
        throw CommandError(kExitNotDocument, "the record is not a document record (no \"uid\")");
    }

    if (const auto pictureFile = args.value(picture)) {
        const JsonField base64 = getJsonField(&*record, "$.imageBase64Stringed");
        const auto bytes =
            base64.value() && base64.value()->is_string()
                ? decodePictureBase64(QByteArrayView(base64.value()->get_ref<const std::string&>()))
                : std::nullopt;
        if (!bytes) {
            throw CommandError(kExitNotDocument, "the record has no picture in Base64");
        }
        writeOutputFile(*pictureFile, args.hasSwitch(stripMetadata) ? strippedPicture(*bytes) : *bytes);
    }

    // Collected first, so that a failure prints nothing; each value escaped on a terminal.
    std::vector<std::pair<std::string, std::string>> lines;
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
    for (const auto& [label, value] : lines) {
        writeBytes(QByteArray::fromStdString(label));
        writeRecordText(value);
        writeBytes("\n");
    }
    return kExitOk;
}
