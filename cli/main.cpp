#include "cli_io.h"
#include "commands.h"
#include "core/large_buffers.h"
#include "core/preferences.h"
#include "exit_codes.h"

#include <QCoreApplication>
#include <QStringList>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <cstdio>
#include <exception>
#include <string>

using namespace tarnwell::core;

namespace tarnwell::cli {
namespace {

constexpr char kUsage[] = "Usage: tarnwell COMMAND [ARGUMENTS]\n"
                          "\n"
                          "Commands:\n"
                          "  unseal   unwrap and decrypt a sealed body into its record\n"
                          "  seal     seal a record into a body the way the storage service delivers it\n"
                          "  field    print one field of a record by JSONPath\n"
#ifndef _WIN32
                          "  serve    run a local stand-in for the storage service\n"
#endif
                          "  open     fetch, unseal and show a document from the storage service\n"
                          "  fetch    write a document's sealed body as the storage service serves it\n"
                          "  strip    write a picture without its metadata (JPEG, PNG, WebP)\n"
                          "\n"
                          "\"tarnwell COMMAND --help\" tells more about each.\n"
                          "\n";

struct Command {
    const char* name;
    int (*run)(const QStringList&);
};

constexpr Command kCommands[] = {
    {"unseal", runUnseal}, {"seal", runSeal},   {"field", runField},
#ifndef _WIN32
    {"serve", runServe},
#endif
    {"open", runOpen},     {"fetch", runFetch}, {"strip", runStrip},
};

} // namespace
} // namespace tarnwell::cli

int main(int argc, char** argv)
{
    using namespace tarnwell::cli;
    returnLargeBuffersToTheSystem();
#ifdef _WIN32
    // Bodies, records and pictures pass through unchanged: no line-end translation.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    const QCoreApplication app(argc, argv);   // serve and open run its event loop
    usePreferencesStore(supportFolderPath()); // the desktop program's preferences (the gateways)
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    if (args.isEmpty() || args.first() == u"--help" || args.first() == u"-h") {
        std::fputs(kUsage, args.isEmpty() ? stderr : stdout);
        std::fputs(exitCodesHelp().c_str(), args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? kExitUsage : kExitOk;
    }
    if (args.first() == u"--version") {
        std::puts("tarnwell " TARNWELL_VERSION);
        return kExitOk;
    }
    const QString name = args.takeFirst();
    for (const Command& command : kCommands) {
        if (name != QLatin1StringView(command.name)) {
            continue;
        }
        try {
            return command.run(args);
        } catch (const CommandError& e) {
            writeNote(command.name, QString::fromUtf8(e.what()));
            return e.code;
        } catch (const std::exception& e) {
            writeNote(command.name, QString::fromUtf8(e.what()));
            return kExitFailure;
        }
    }
    std::fprintf(stderr, "tarnwell: unknown command \"%s\" (see tarnwell --help)\n", qPrintable(name));
    return kExitUsage;
}
