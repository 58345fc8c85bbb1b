// tarnwell serve: a local stand-in for the storage service (POSIX systems only).
#include "arguments.h"
#include "cli_io.h"
#include "commands.h"
#include "exit_codes.h"
#include "storage_server.h"

#include <cstdio>
#include <string>

namespace tarnwell::cli {

namespace {

const char* const kServeUsage =
    "Usage: tarnwell serve --root DIR [--port N] [--idle-timeout SECONDS]\n"
    "                      [--tls-cert FILE --tls-key FILE]\n"
    "\n"
    "A local stand-in for the storage service on 127.0.0.1: GET /files/<id> answers\n"
    "the bytes of the file <id> in DIR (status 200), HEAD its headers, anything else\n"
    "404 (405 for other methods on a file). As a gateway does, GET /<txId> and\n"
    "/raw/<txId> answer the file named by a transaction ID (43 characters of A-Z,\n"
    "a-z, 0-9, \"-\" and \"_\") the same way. A request head must arrive within 10 s\n"
    "and stay within 64 KiB (431), its first line within 8 KiB (414). Prints the\n"
    "address it listens on and one line per request; Ctrl+C or SIGTERM stops it.\n"
    "\n"
    "  --root DIR        the folder whose files are served (nothing outside it)\n"
    "  --port N          the port; without it a free one is chosen\n"
    "  --idle-timeout S  close a connection idle for S seconds (default 30)\n"
    "  --tls-cert FILE   serve HTTPS with this PEM certificate (chain) ...\n"
    "  --tls-key FILE    ... and this PEM private key\n";

} // namespace

int runServe(const QStringList& argList)
{
    const QString root = QStringLiteral("--root"), port = QStringLiteral("--port"),
                  cert = QStringLiteral("--tls-cert"), key = QStringLiteral("--tls-key"),
                  idle = QStringLiteral("--idle-timeout");
    const auto parsed = parseCommandLine(
        argList,
        {kServeUsage, {root, port, cert, key, idle}, {}, {kExitUsage, kExitUnreadable, kExitCannotListen}});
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
    if (!server.hasRoot()) {
        throw CommandError(kExitUnreadable, "cannot open the folder " + rootDir->toStdString());
    }
    if (tls) {
        if (const auto usable =
                server.useTls(readInputBytes(*args.value(cert)), readInputBytes(*args.value(key)));
            !usable) {
            throw CommandError(kExitUsage, usable.error().toStdString());
        }
    }
    const auto bound = server.start(static_cast<quint16>(portNumber));
    if (!bound) {
        throw CommandError(kExitCannotListen, "cannot listen on 127.0.0.1:" + std::to_string(portNumber) +
                                                  ": " + bound.error().toStdString());
    }
    std::printf("Listening on %s://127.0.0.1:%u\n", tls ? "https" : "http", *bound);
    std::fflush(stdout);
    server.run(); // until Ctrl+C or SIGTERM
    return kExitOk;
}

} // namespace tarnwell::cli
