#include "cli_io.h"

#include "exit_codes.h"

#include <QFile>
#include <QStringEncoder>

#include <termios.h>
#include <unistd.h>

#include <cstdio>

namespace {

constexpr qsizetype kSlice = 1 << 20;

void openInput(QFile& file, const QString& path)
{
    const bool ok = path == u"-" ? file.open(stdin, QIODevice::ReadOnly) : file.open(QIODevice::ReadOnly);
    if (!ok) {
        throw CommandError(kExitUnreadable, "cannot read " + path.toStdString() + ": " +
                                                file.errorString().toStdString());
    }
}

void throwReadError(const QFile& file, const QString& path)
{
    throw CommandError(kExitUnreadable,
                       "cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
}

// One line typed on the terminal, without echo.
QByteArray promptWithoutEcho(const char* prompt)
{
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    termios saved{};
    const bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    QByteArray line;
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
        line.append(static_cast<char>(c));
    }
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputc('\n', stderr);
    }
    return line;
}

} // namespace

QByteArray readInputBytes(const QString& path)
{
    QFile file(path);
    openInput(file, path);
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throwReadError(file, path);
    }
    return bytes;
}

QString readSecretKey(const std::optional<QString>& keyFile)
{
    QByteArray raw;
    if (keyFile) {
        raw = readInputBytes(*keyFile);
    } else if (isatty(STDIN_FILENO)) {
        raw = promptWithoutEcho("Secret key: ");
    } else {
        QFile input;
        input.open(stdin, QIODevice::ReadOnly);
        raw = input.readLine();
    }
    if (const qsizetype end = raw.indexOf('\n'); end >= 0) {
        raw.truncate(end);
    }
    if (raw.endsWith('\r')) {
        raw.chop(1);
    }
    if (!raw.isValidUtf8()) {
        throw CommandError(kExitUsage, "the secret key is not UTF-8 text");
    }
    return QString::fromUtf8(raw);
}

void writeBytes(const QByteArray& bytes)
{
    if (std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout) !=
            static_cast<std::size_t>(bytes.size()) ||
        std::fflush(stdout) != 0) {
        throw CommandError(kExitUnreadable, "cannot write to standard output");
    }
}

void writeText(const QString& text)
{
    QStringEncoder encoder(QStringEncoder::Utf8);
    for (qsizetype at = 0; at < text.size(); at += kSlice) {
        writeBytes(encoder.encode(QStringView(text).mid(at, kSlice)));
    }
}
