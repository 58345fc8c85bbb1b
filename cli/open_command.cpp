// The commands that talk to the storage service: open (the whole road) and fetch (the body only).
#include "arguments.h"
#include "backend/api_requests/api_calls.h"
#include "cli_io.h"
#include "command_failure.h"
#include "commands.h"
#include "core/base64.h"
#include "core/console_log.h"
#include "core/document_id.h"
#include "core/errors.h"
#include "core/json_field.h"
#include "core/large_buffers.h"
#include "core/picture_format.h"
#include "core/progress_text.h"
#include "core/unsealing.h"
#include "core/wipe.h"
#include "custom_code/actions/parsing_data_uid.h"
#include "exit_codes.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>
#include <cstdio>
#include <memory>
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
    "%SOURCES%"
    "\n"
    "  --key-file FILE  read the secret key from FILE (up to its first line end);\n"
    "                   without it the key is read from standard input, with a\n"
    "                   prompt and no echo on a terminal\n"
    "  --field PATH     print these JSONPath fields instead, one line each\n"
    "  --picture FILE   write the record's decoded picture to FILE, as it came\n"
    "  --strip-metadata without the picture's metadata (see tarnwell strip --help);\n"
    "                   a picture that is not JPEG, PNG or WebP is refused (exit 9)\n"
    "  --verbose        also print the record's console lines\n";

const char* const kFetchUsage =
    "Usage: tarnwell fetch ID [OUT|-]\n"
    "\n"
    "Fetches the sealed document ID and writes its body exactly as it was served,\n"
    "still sealed (no key is needed), to OUT, which is replaced only once the whole\n"
    "body has come; \"-\" or nothing writes it to standard output.\n"
    "\n"
    "%SOURCES%";

// Where both commands fetch from; in their --help texts.
const char* const kSourcesHelp =
    "The service is TARNWELL_STORAGE_ORIGIN when set, else the public one. An ID of\n"
    "43 characters of A-Z, a-z, 0-9, \"-\" and \"_\" is a transaction ID of the\n"
    "permanent storage, fetched from its gateways one after the other:\n"
    "TARNWELL_STORAGE_GATEWAYS (origins separated by spaces) when set, else the\n"
    "preference storageGateways, else https://arweave.net. ID may be pasted as a\n"
    "link: .../files/ID on the service, https://GATEWAY/TXID, /raw/TXID or ar://TXID.\n";

// A usage text with the sources' paragraph in its place.
std::string usageText(const char* usage)
{
    std::string text(usage);
    text.replace(text.find("%SOURCES%"), 9, kSourcesHelp);
    return text;
}

const std::string kOpenUsageText = usageText(kOpenUsage);
const std::string kFetchUsageText = usageText(kFetchUsage);

// Without a scheme the client would take an origin for an HTTPS one and fail in the handshake, far
// from the cause: such an origin is refused before any network use.
void requireOrigins(const QString& typedId)
{
    const QString documentId = documentIdFromText(typedId, storageServiceOrigin());
    const bool fromGateways = isTransactionId(documentId);
    for (const QString& origin : fetchOrigins(documentId)) {
        if (!origin.startsWith(u"https://", Qt::CaseInsensitive) &&
            !origin.startsWith(u"http://", Qt::CaseInsensitive)) {
            const std::string source = fromGateways ? "the gateway" : "TARNWELL_STORAGE_ORIGIN";
            throw CommandError(kExitUsage, source + " \"" + origin.toStdString() +
                                               "\" is not an origin: it needs https:// or http:// in front");
        }
    }
}

// The document fetched into `sink`, with a large body's progress on a terminal: the desktop
// program's words, on one line, cleared at the end.
ApiCallResponse fetchShowingProgress(const QString& documentId, tarnwell::net::BodySink* sink)
{
    bool progressShown = false;
    if (isTerminal(stderr)) {
        ApiManager::instance().setProgressObserver([&progressShown](qint64 received, qint64 total) {
            if (total > kProgressShownFrom) {
                std::fprintf(stderr, "\r%s ", progressText(received, total).toUtf8().constData());
                std::fflush(stderr);
                progressShown = true;
            }
        });
    }
    ApiCallResponse response = QCoro::waitFor(GetDataAkordCall::call(documentId, sink));
    ApiManager::instance().setProgressObserver({});
    if (progressShown) {
        std::fputs("\r\033[K", stderr);
    }
    return response;
}

// What `open` was asked for.
struct OpenRequest {
    QString documentId;
    std::optional<QString> keyFile;
    QStringList paths;                  // --field, in order
    std::optional<QString> pictureFile; // --picture
    bool stripMetadata = false;
    bool verbose = false;
};

// The command line as a request; nothing when it asked for the usage only.
std::optional<OpenRequest> openRequest(const QStringList& argList)
{
    const QString keyFile = QStringLiteral("--key-file"), field = QStringLiteral("--field"),
                  picture = QStringLiteral("--picture"), verbose = QStringLiteral("--verbose"),
                  stripMetadata = QStringLiteral("--strip-metadata");
    const auto parsed =
        parseCommandLine(argList, {kOpenUsageText.c_str(),
                                   {keyFile, field, picture},
                                   {verbose, stripMetadata},
                                   {kExitUsage, kExitUnreadable, kExitUnseal, kExitBadQuery, kExitNotJson,
                                    kExitHttpError, kExitUnreachable, kExitNotDocument}});
    if (!parsed) {
        return std::nullopt;
    }
    const Arguments& args = *parsed;
    if (args.positional.size() != 1) {
        throw CommandError(kExitUsage, "open needs exactly one document ID (see --help)");
    }
    if (args.hasSwitch(stripMetadata) && !args.value(picture)) {
        throw CommandError(kExitUsage, "--strip-metadata goes with --picture FILE");
    }
    requireOrigins(args.positional.first());
    OpenRequest request{args.positional.first(), args.value(keyFile),           args.values.value(field),
                        args.value(picture),     args.hasSwitch(stripMetadata), args.hasSwitch(verbose)};
    for (const QString& path : request.paths) {
        try {
            getJsonField(nullptr, path.toStdString()); // refuse a bad query before any network use
        } catch (const FormatError& e) {
            throw CommandError(kExitBadQuery, e.what());
        }
    }
    return request;
}

// The document's record text: fetched, and unwrapped and decrypted as it arrives.
SharedText fetchRecordText(const QString& documentId, const QString& secretKey)
{
    UnsealingSink sink;
    const ApiCallResponse response = fetchShowingProgress(documentId, &sink);
    auto text = unsealedAnswer(response, sink, secretKey);
    if (!text) {
        throw commandError(text.error());
    }
    return std::move(*text);
}

// The lines `open` prints: the four fields, or the asked-for queries' values. Collected before
// anything is printed, so that a failure prints nothing.
std::vector<std::pair<std::string, std::string>> recordLines(const Json& record, const QStringList& paths)
{
    std::vector<std::pair<std::string, std::string>> lines;
    if (paths.isEmpty()) {
        for (const char* key : {"title", "createdTime", "description", "location"}) {
            lines.emplace_back(std::string(key) + ": ",
                               textFormUtf8(getJsonField(&record, std::string("$.") + key)));
        }
    } else {
        for (const QString& path : paths) {
            lines.emplace_back(std::string(), textFormUtf8(getJsonField(&record, path.toStdString())));
        }
    }
    return lines;
}

// The file gets the picture as the record carries it, whatever its name says; a name that says
// another format is told on standard error.
void noteFormatBesideName(QByteArrayView picture, const QString& file)
{
    const PictureFormat format = pictureFormat(picture);
    QString suffix = QFileInfo(file).suffix().toLower();
    if (suffix == u"jpeg" || suffix == u"jpe") {
        suffix = QStringLiteral("jpg");
    } else if (suffix == u"tiff") {
        suffix = QStringLiteral("tif");
    }
    if (format != PictureFormat::Unknown && !suffix.isEmpty() && suffix != pictureExtension(format)) {
        writeNote("open", QStringLiteral("the picture is %1; %2 holds it as the record carries it")
                              .arg(pictureFormatName(format), file));
    }
}

// Writes the record's picture to the file. Its bytes take the place of its text (in the record's
// text, or in the parsed record's string): no second buffer of the picture's size.
void writePicture(DocumentRecord& record, const QString& file, bool stripMetadata)
{
    char* text = nullptr;
    std::optional<qsizetype> size;
    if (record.picture) {
        text = record.utf8.data() + record.picture->offset;
        size = decodePictureBase64InPlace(text, static_cast<qsizetype>(record.picture->size));
    } else if (const auto base64 = record.fields.find("imageBase64Stringed");
               base64 != record.fields.end() && base64->is_string()) {
        std::string& inRecord = base64->get_ref<std::string&>();
        text = inRecord.data();
        size = decodePictureBase64InPlace(text, static_cast<qsizetype>(inRecord.size()));
    }
    if (!size) {
        throw CommandError(kExitNotDocument, "the record has no picture in Base64");
    }
    const QByteArray bytes = QByteArray::fromRawData(text, *size);
    noteFormatBesideName(bytes, file);
    if (stripMetadata) {
        QByteArray stripped = strippedPicture(bytes);
        const auto wipeStripped = qScopeGuard([&stripped] { wipeAndRelease(stripped); });
        writeOutputFile(file, stripped);
    } else {
        writeOutputFile(file, bytes);
    }
}

// Where `fetch` puts a 2xx answer's body as it arrives: OUT's temporary file, committed in place of
// OUT once the whole body has come; a device or a pipe, which has no file to replace, as it comes;
// for standard output, held until it has all come, so that a failure prints nothing.
class BodyWriter : public tarnwell::net::BodySink {
  public:
    explicit BodyWriter(const QString& out) : out_(out)
    {
        if (out == u"-") {
            return;
        }
        const QFileInfo target(out);
        if (target.exists() && !target.isFile()) {
            file_ = std::make_unique<QFile>(out);
        } else {
            file_ = std::make_unique<QSaveFile>(out);
        }
        if (!file_->open(QIODevice::WriteOnly)) {
            why_ = file_->errorString();
            throwIfFailed();
        }
    }

    void begin(int statusCode, const QMap<QByteArray, QByteArray>&) override
    {
        taking_ = statusCode >= 200 && statusCode <= 299; // another answer's body is not the document
    }
    void take(QByteArrayView piece) override
    {
        if (!taking_ || !why_.isEmpty()) {
            return;
        }
        if (!file_) {
            reserveGrowing(held_, piece.size());
            held_.append(piece);
        } else if (file_->write(piece.constData(), piece.size()) != piece.size()) {
            why_ = file_->errorString();
        }
    }

    // Once the whole body has come: OUT in place, or the body on standard output.
    void finish()
    {
        if (!file_) {
            writeBytes(held_);
            return;
        }
        if (auto* saved = dynamic_cast<QSaveFile*>(file_.get())) {
            if (why_.isEmpty() && !saved->commit()) { // a QSaveFile is never close()d
                why_ = saved->errorString();
            }
        } else if (why_.isEmpty()) {
            // A device shows a full disk only when its buffer is flushed.
            if (!file_->flush()) {
                why_ = file_->errorString();
            }
            file_->close();
            if (why_.isEmpty() && file_->error() != QFileDevice::NoError) {
                why_ = file_->errorString();
            }
        }
        throwIfFailed();
    }

    // Throws the write's failure, if one happened.
    void throwIfFailed() const
    {
        if (!why_.isEmpty()) {
            throw CommandError(kExitUnreadable,
                               "cannot write " + out_.toStdString() + ": " + why_.toStdString());
        }
    }

  private:
    QString out_;
    std::unique_ptr<QFileDevice> file_; // none for standard output
    QByteArray held_;
    QString why_; // the first write failure
    bool taking_ = false;
};

} // namespace

int runFetch(const QStringList& argList)
{
    const auto parsed = parseCommandLine(
        argList,
        {kFetchUsageText.c_str(), {}, {}, {kExitUsage, kExitUnreadable, kExitHttpError, kExitUnreachable}});
    if (!parsed) {
        return kExitOk;
    }
    const QStringList& positional = parsed->positional;
    if (positional.isEmpty() || positional.size() > 2) {
        throw CommandError(kExitUsage, "fetch needs a document ID and at most one OUT (see --help)");
    }
    requireOrigins(positional.first());
    BodyWriter writer(positional.value(1, QStringLiteral("-"))); // an unwritable OUT fails before the fetch
    const ApiCallResponse response = fetchShowingProgress(positional.first(), &writer);
    writer.throwIfFailed();
    if (const auto answered = checkAnswer(response); !answered) {
        throw commandError(answered.error());
    }
    writer.finish();
    return kExitOk;
}

int runOpen(const QStringList& argList)
{
    const auto request = openRequest(argList);
    if (!request) {
        return kExitOk;
    }
    QString secretKey = readSecretKey(request->keyFile);
    const auto wipeKey = qScopeGuard([&secretKey] { wipeAndRelease(secretKey); });
    // Everything that holds the body, the record or the picture is wiped when it is let go of,
    // on failure too (core/wipe.h).
    SharedText text = fetchRecordText(request->documentId, secretKey); // wiped as it goes
    // With --picture and no --field (a field may be the picture's text), the picture's Base64 is read
    // where it is, in the record's text, and decoded there: the record is then the only large buffer.
    const bool pictureInPlace = request->pictureFile && request->paths.isEmpty();
    DocumentRecord record = valueOrExit(readDocumentRecord(
        std::exchange(text, SharedText()), pictureInPlace ? PictureText::LeftInPlace : PictureText::Copied));
    const auto wipeRecord = qScopeGuard([&record] {
        wipeJson(record.fields);
        wipeAndRelease(record.utf8);
    });
    if (request->verbose) {
        logRecordLines(record);
    }
    auto lines = recordLines(record.fields, request->paths);
    const auto wipeLines = qScopeGuard([&lines] {
        for (auto& line : lines) {
            wipeAndRelease(line.second);
        }
    });
    if (request->pictureFile) {
        writePicture(record, *request->pictureFile, request->stripMetadata);
    }
    for (const auto& [label, value] : lines) {
        writeBytes(QByteArray::fromStdString(label));
        writeRecordText(value);
        writeBytes("\n");
    }
    return kExitOk;
}

} // namespace tarnwell::cli
