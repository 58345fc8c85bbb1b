#include "arguments.h"

#include <algorithm>
#include <iterator>

#include "cli_io.h"
#include "exit_codes.h"

#include <cstdio>

namespace tarnwell::cli {

Arguments Arguments::parse(const QStringList& args, const QSet<QString>& valueOptions,
                           const QSet<QString>& switchOptions)
{
    Arguments parsed;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (optionsEnded || !arg.startsWith(u'-') || arg == u"-") {
            parsed.positional << arg;
            continue;
        }
        if (arg == u"--") {
            optionsEnded = true;
            continue;
        }
        const qsizetype equals = arg.indexOf(u'=');
        const QString name = equals < 0 ? arg : arg.first(equals);
        if (name == u"-h") {
            parsed.switches << QStringLiteral("--help");
        } else if (switchOptions.contains(name) && equals < 0) {
            parsed.switches << name;
        } else if (valueOptions.contains(name)) {
            if (equals >= 0) {
                parsed.values[name] << arg.sliced(equals + 1);
            } else if (i + 1 < args.size()) {
                parsed.values[name] << args[++i];
            } else {
                throw CommandError(kExitUsage, "option " + name.toStdString() + " needs a value");
            }
        } else {
            throw CommandError(kExitUsage, "unknown option " + name.toStdString());
        }
    }
    return parsed;
}

std::optional<Arguments> parseCommandLine(const QStringList& args, const CommandSyntax& syntax)
{
    const QString help = QStringLiteral("--help");
    Arguments parsed =
        Arguments::parse(args, syntax.valueOptions, syntax.switchOptions + QSet<QString>{help});
    if (!parsed.hasSwitch(help)) {
        return parsed;
    }
    std::fputs(syntax.usage, stdout);
    std::fputs("\n", stdout);
    std::fputs(exitCodesHelp(syntax.exitCodes).c_str(), stdout);
    return std::nullopt;
}

std::string exitCodesHelp(std::initializer_list<int> codes)
{
    std::string help = "Exit codes:\n";
    for (int code = 0; code < static_cast<int>(std::size(kExitCodeMeanings)); ++code) {
        if (codes.size() == 0 || code <= kExitFailure ||
            std::find(codes.begin(), codes.end(), code) != codes.end()) {
            help += "  " + std::to_string(code) + "  " + kExitCodeMeanings[code] + "\n";
        }
    }
    return help;
}

} // namespace tarnwell::cli
