#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTimer>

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
    // TARNWELL_CLI in the environment runs another build of the command (the Windows one under Wine).
    process.start(qEnvironmentVariable("TARNWELL_CLI", QStringLiteral(TARNWELL_CLI)), args);
    process.write(input);
    process.closeWriteChannel();
    if (QCoreApplication::instance() != nullptr) {
        // The event loop keeps running while the command does, so that a server of the test's own
        // in this process can answer it.
        QEventLoop loop;
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
        QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
        if (process.state() != QProcess::NotRunning) {
            loop.exec();
        }
    } else {
        process.waitForFinished(60'000);
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "tarnwell did not finish";
    }
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}
