#pragma once

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <sys/resource.h>

// `tarnwell serve` started as a real process for one test; stopped with SIGTERM at the end.
class ServeProcess {
  public:
    // `maxFiles`, when given, is the server's limit of open file descriptors.
    explicit ServeProcess(const QStringList& args, rlim_t maxFiles = 0)
    {
        if (maxFiles > 0) {
            process.setChildProcessModifier([maxFiles] {
                const rlimit limit{maxFiles, maxFiles};
                setrlimit(RLIMIT_NOFILE, &limit);
            });
        }
        process.setProgram(QStringLiteral(TARNWELL_CLI));
        process.setArguments(QStringList{QStringLiteral("serve")} + args);
        process.start();
        if (!process.waitForStarted(10'000)) {
            ADD_FAILURE() << "tarnwell serve did not start";
            return;
        }
        while (!process.canReadLine() && process.waitForReadyRead(10'000)) {
        }
        const QString line = QString::fromUtf8(process.readLine()).trimmed();
        if (!line.startsWith(u"Listening on ")) {
            ADD_FAILURE() << "tarnwell serve said: " << line.toStdString()
                          << process.readAllStandardError().toStdString();
            return;
        }
        origin = line.sliced(13);
    }

    ~ServeProcess() { stop(); }

    // Moves what the server has logged so far into `log`: a long run must not fill the pipe.
    void takeLog()
    {
        process.waitForReadyRead(0);
        log += process.readAllStandardOutput();
    }

    // Stops the server and returns its exit code and whatever it logged after the first line.
    int stop()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            process.waitForFinished(10'000);
            log += process.readAllStandardOutput();
        }
        return process.exitCode();
    }

    QProcess process;
    QString origin; // "http://127.0.0.1:PORT"
    QByteArray log;
};
