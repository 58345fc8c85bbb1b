#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <gtest/gtest.h>

// One run of the tarnwell command as a user makes it: arguments, standard input, and the storage
// service's origin when given.
struct CliRun {
    int exitCode = -1;
    QByteArray out, err;
};

inline CliRun runTarnwell(const QStringList& args, const QByteArray& input = {}, const QString& origin = {})
{
    QProcess process;
    if (!origin.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TARNWELL_STORAGE_ORIGIN"), origin);
        process.setProcessEnvironment(env);
    }
    process.start(QStringLiteral(TARNWELL_CLI), args);
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60'000)) {
        process.kill();
        ADD_FAILURE() << "tarnwell did not finish";
    }
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}
