#pragma once

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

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
    bool has(const QString& name) const { return switches.contains(name); }

    // Throws CommandError (usage) on an unknown option or a missing value.
    static Arguments parse(const QStringList& args, const QSet<QString>& valueOptions,
                           const QSet<QString>& switchOptions);
};

inline const QString kHelpOption = QStringLiteral("--help");

// With --help: prints the usage and the exit codes on standard output, and says so.
bool printedHelp(const Arguments& args, const char* usage);
