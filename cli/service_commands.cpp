// The commands that talk to the storage service: serve (a local stand-in) and open (the whole road).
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
#include "storage_server.h"
#include "unseal.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QFile>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <csignal>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const char* const kServeUsage =
    "Usage: tarnwell serve --root DIR [--port N] [--idle-timeout SECONDS]\n"
    "                      [--tls-cert FILE --tls-key FILE]\n"
    "\n"
    "A local stand-in for the storage service on 127.0.0.1: GET /files/<id> answers\n"
    "the bytes of the file <id> in DIR (status 200), anything else 404. Prints the\n"
    "address it listens on and one line per request; Ctrl+C or SIGTERM stops it.\n"
    "\n"
    "  --root DIR        the folder whose files are served (nothing outside it)\n"
    "  --port N          the port; without it a free one is chosen\n"
    "  --idle-timeout S  close a connection idle for S seconds (default 30)\n"
    "  --tls-cert FILE   serve HTTPS with this PEM certificate (chain) ...\n"
    "  --tls-key FILE    ... and this PEM private key\n";

const char* const kOpenUsage =
    "Usage: tarnwell open ID [--key-file FILE] [--field PATH]... [--picture FILE] [--verbose]\n"
    "\n"
    "Fetches the sealed document ID from the storage service, unwraps and decrypts\n"
    "it, and prints the record's title, creation time, description and location.\n"
    "The service is TARNWELL_STORAGE_ORIGIN when set, else the public one.\n"
    "\n"
    "  --key-file FILE  read the secret key from FILE (up to its first line end);\n"
    "                   without it the key is read from standard input, with a\n"
    "                   prompt and no echo on a terminal\n"
    "  --field PATH     print these JSONPath fields instead, one line each\n"
    "  --picture FILE   write the record's decoded picture to FILE\n"
    "  --verbose        also print the record's console lines\n";

// Ctrl+C and SIGTERM end the event loop cleanly: the handler only writes to a socket, which the
// loop then reads.
int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = write(signalPipe[0], &byte, 1);
}

void quitOnSignals()
{
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        throw CommandError(kExitFailure, "cannot watch for signals");
    }
    auto* notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, QCoreApplication::instance(),
                     &QCoreApplication::quit);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

} // namespace

int runServe(const QStringList& argList)
{
    const QString root = QStringLiteral("--root"), port = QStringLiteral("--port"),
                  cert = QStringLiteral("--tls-cert"), key = QStringLiteral("--tls-key"),
                  idle = QStringLiteral("--idle-timeout");
    const auto parsed = parseCommandLine(argList, {kServeUsage, {root, port, cert, key, idle}});
    if (!parsed) {
        return kExitOk;
    }
    const Arguments& args = *parsed;
    if (!args.positional.isEmpty()) {
        throw CommandError(kExitUsage, "unexpected argument " + args.positional.first().toStdString());
    }
    const auto rootDir = args.value(root);
    if (!rootDir || !QDir(*rootDir).exists()) {
        throw CommandError(kExitUsage, "serve needs --root with an existing folder");
    }
    bool portOk = true;
    const uint portNumber = args.value(port).value_or(QStringLiteral("0")).toUInt(&portOk);
    if (!portOk || portNumber > 65535) {
        throw CommandError(kExitUsage, "--port needs a number from 0 to 65535");
    }
    bool idleOk = true;
    const double idleSeconds = args.value(idle).value_or(QStringLiteral("30")).toDouble(&idleOk);
    if (!idleOk || !(idleSeconds > 0 && idleSeconds <= 86400)) {
        throw CommandError(kExitUsage, "--idle-timeout needs a number of seconds above 0");
    }
    const bool tls = args.value(cert) || args.value(key);
    if (tls && !(args.value(cert) && args.value(key))) {
        throw CommandError(kExitUsage, "--tls-cert and --tls-key go together");
    }

    StorageServer server{QDir(*rootDir), std::chrono::milliseconds(static_cast<qint64>(idleSeconds * 1000))};
    if (tls) {
        const auto chain = QSslCertificate::fromData(readInputBytes(*args.value(cert)), QSsl::Pem);
        const QSslKey privateKey(readInputBytes(*args.value(key)), QSsl::Rsa, QSsl::Pem);
        if (chain.isEmpty() || privateKey.isNull()) {
            throw CommandError(kExitUsage, "cannot read the TLS certificate or key (PEM, RSA)");
        }
        server.sslSetup(chain.first(), privateKey);
    }
    const quint16 bound = server.start(QHostAddress::LocalHost, static_cast<quint16>(portNumber));
    if (bound == 0) {
        throw CommandError(kExitUnreachable, "cannot listen on 127.0.0.1:" + std::to_string(portNumber));
    }
    std::printf("Listening on %s://127.0.0.1:%u\n", tls ? "https" : "http", bound);
    std::fflush(stdout);
    quitOnSignals();
    QCoreApplication::exec();
    return kExitOk;
}

int runOpen(const QStringList& argList)
{
    const QString keyFile = QStringLiteral("--key-file"), field = QStringLiteral("--field"),
                  picture = QStringLiteral("--picture"), verbose = QStringLiteral("--verbose");
    const auto parsed = parseCommandLine(argList, {kOpenUsage, {keyFile, field, picture}, {verbose}});
    if (!parsed) {
        return kExitOk;
    }
    const Arguments& args = *parsed;
    if (args.positional.size() != 1) {
        throw CommandError(kExitUsage, "open needs exactly one document ID (see --help)");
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
    if (response.statusCode() == -1) {
        throw CommandError(kExitUnreachable, "cannot reach the storage service at " +
                                                 storageServiceOrigin().toStdString() + ": " +
                                                 describe(response.failure()) + " (" +
                                                 response.failureText().toStdString() + ")");
    }
    if (!response.isSuccess()) {
        throw CommandError(kExitHttpError,
                           "the storage service answered HTTP " + std::to_string(response.statusCode()));
    }
    SharedText body;
    try {
        body = response.bodyTextView();
    } catch (const FormatError& e) {
        throw CommandError(kExitUnseal, std::string("cannot read the body as text: ") + e.what());
    }
    response = ApiCallResponse(); // the body's text is then its buffer's only holder: unsealed in place
    QByteArray recordBytes = unsealBody(std::move(body), secretKey);
    if (!recordBytes.isValidUtf8()) {
        throw CommandError(kExitNotJson, "the record is not JSON: it is not UTF-8 text");
    }
    SharedText recordText = SharedText::fromUtf8(std::move(recordBytes));

    setConsoleLogEnabled(args.hasSwitch(verbose));
    std::optional<Json> record;
    try {
        record = parsingDataUid(recordText);
    } catch (const FormatError& e) {
        throw CommandError(kExitNotJson, std::string("the record is not JSON: ") + e.what());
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
        // A small picture sits in the file's buffer until it is flushed: a full disk shows only then.
        QFile out(*pictureFile);
        const bool written = out.open(QIODevice::WriteOnly) && out.write(*bytes) == bytes->size() && out.flush();
        out.close();
        if (!written || out.error() != QFileDevice::NoError) {
            throw CommandError(kExitUnreadable, "cannot write " + pictureFile->toStdString() + ": " +
                                                    out.errorString().toStdString());
        }
    }

    // Collected first, so that a failure prints nothing; each value escaped on a terminal.
    std::vector<std::pair<std::string, std::string>> lines;
    if (paths.isEmpty()) {
        for (const char* key : {"title", "createdTime", "description", "location"}) {
            lines.emplace_back(std::string(key) + ": ", textFormUtf8(getJsonField(&*record, std::string("$.") + key)));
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
