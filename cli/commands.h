#pragma once

#include <QByteArray>
#include <QStringList>

namespace tarnwell::cli {

// Each subcommand takes the arguments after its own name and returns the exit code.
int runUnseal(const QStringList& args);
int runSeal(const QStringList& args);
int runField(const QStringList& args);
int runServe(const QStringList& args); // not on Windows
int runOpen(const QStringList& args);
int runFetch(const QStringList& args);
int runStrip(const QStringList& args);

// The picture without its metadata; throws CommandError (not a picture we strip) when its format
// is not one whose metadata is removed, or the file is damaged.
QByteArray strippedPicture(const QByteArray& picture);
// Writes `bytes` to the file at `path` (a device too), replacing what it held; throws CommandError
// when it cannot be written.
void writeOutputFile(const QString& path, const QByteArray& bytes);

} // namespace tarnwell::cli
