#pragma once

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <optional>

namespace tarnwell::cli {

// A subcommand's command line: options that take a value ("--name VALUE" or "--name=VALUE"),
// switches, and positional arguments ("-" included). Unknown options are refused.
struct Arguments {
    QMap<QString, QStringList> values;
    QSet<QString> switches;
    QStringList positional;

    std::optional<QString> value(const QString& name) const
    {
        const auto it = values.find(name);
        return it == values.end() ? std::nullopt : std::optional<QString>(it->last());
    }
    bool hasSwitch(const QString& name) const { return switches.contains(name); }

    // Throws CommandError (usage) on an unknown option or a missing value.
    static Arguments parse(const QStringList& args, const QSet<QString>& valueOptions,
                           const QSet<QString>& switchOptions);
};

// What a subcommand takes: its usage text, its options ("--help" is always known), and the exit
// codes it can end with besides 0 and 1.
struct CommandSyntax {
    const char* usage;
    QSet<QString> valueOptions;
    QSet<QString> switchOptions;
    std::initializer_list<int> exitCodes;
};

// Parses a subcommand's arguments. With --help it prints the usage and its exit codes on standard
// output and gives nothing: the subcommand then ends with success.
std::optional<Arguments> parseCommandLine(const QStringList& args, const CommandSyntax& syntax);

} // namespace tarnwell::cli
