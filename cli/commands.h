#pragma once

#include <QStringList>

// Each subcommand takes the arguments after its own name and returns the exit code.
int runUnseal(const QStringList& args);
int runSeal(const QStringList& args);
int runField(const QStringList& args);
int runServe(const QStringList& args); // not on Windows
int runOpen(const QStringList& args);
