#include "cli_io.h"

#include "exit_codes.h"

#include "core/console_log.h"
#include "core/large_buffers.h"
#include "core/wipe.h"

#include <QFile>
#include <QScopeGuard>
#include <QStringEncoder>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>

using namespace tarnwell::core;

namespace tarnwell::cli {

namespace {

constexpr qsizetype kSlice = 1 << 20;
// What any input may hold: as much as the service client takes in a body.
constexpr qsizetype kMaxInputBytes = qsizetype{256} << 20;

// Standard input by its descriptor, not its C stream: reading a pipe through the stream ends in
// an error instead of the end of input on Windows.
bool openStandardInput(QFile& file)
{
#ifdef _WIN32
    return file.open(_fileno(stdin), QIODevice::ReadOnly);
#else
    return file.open(STDIN_FILENO, QIODevice::ReadOnly);
#endif
}

void openInput(QFile& file, const QString& path)
{
    const bool ok = path == u"-" ? openStandardInput(file) : file.open(QIODevice::ReadOnly);
    if (!ok) {
        throw CommandError(kExitUnreadable,
                           "cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
    }
}

void throwReadError(const QFile& file, const QString& path)
{
    throw CommandError(kExitUnreadable,
                       "cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
}

// A key is at most 32 characters; a first line longer than this is no key, and reading stops there
// (a key file such as /dev/zero has no line end at all).
constexpr qsizetype kMaxKeyLine = 1024;

#ifdef _WIN32
// One line typed in the console, without echo.
QByteArray promptWithoutEcho(const char* prompt)
{
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD saved = 0;
    const bool console = ::GetConsoleMode(input, &saved) != 0;
    if (console) {
        ::SetConsoleMode(input, saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    }
    QByteArray line;
    for (int c = std::getchar(); c != EOF && c != '\n' && line.size() <= kMaxKeyLine; c = std::getchar()) {
        line.append(static_cast<char>(c));
    }
    if (console) {
        ::SetConsoleMode(input, saved);
        std::fputc('\n', stderr);
    }
    return line;
}
#else
// The terminal's settings while echo is off, put back by a signal that ends the prompt.
termios savedTerminal{};
volatile sig_atomic_t echoIsOff = 0;

void restoreEchoAndDie(int signal)
{
    if (echoIsOff != 0) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// One line typed on the terminal, without echo. Ctrl+C (or a hang-up) ends the program with the
// terminal's echo restored.
QByteArray promptWithoutEcho(const char* prompt)
{
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    const bool terminal = tcgetattr(STDIN_FILENO, &savedTerminal) == 0;
    struct sigaction restore {};
    restore.sa_handler = restoreEchoAndDie;
    struct sigaction previous[3]{};
    constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
    if (terminal) {
        for (int i = 0; i < 3; ++i) {
            sigaction(kSignals[i], &restore, &previous[i]);
        }
        termios quiet = savedTerminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        echoIsOff = 1;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    QByteArray line;
    for (int c = std::getchar(); c != EOF && c != '\n' && line.size() <= kMaxKeyLine; c = std::getchar()) {
        line.append(static_cast<char>(c));
    }
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
        echoIsOff = 0;
        for (int i = 0; i < 3; ++i) {
            sigaction(kSignals[i], &previous[i], nullptr);
        }
        std::fputc('\n', stderr);
    }
    return line;
}
#endif

// The first line of a file or of standard input, reading no further than its end (a FIFO whose
// writer stays open) and no more than kMaxKeyLine bytes (/dev/zero).
QByteArray readFirstLine(QFile& file, const QString& path)
{
    QByteArray line = file.readLine(kMaxKeyLine + 2);
    if (file.error() != QFileDevice::NoError) {
        throwReadError(file, path);
    }
    return line;
}

CommandError inputTooLarge(const QString& path)
{
    const std::string name = path == u"-" ? std::string("standard input") : path.toStdString();
    return CommandError(kExitUnreadable, "cannot read " + name +
                                             ": it is larger than 256 MiB, more than any " +
                                             "document, record or picture this program reads");
}

} // namespace

void writeNote(const char* command, const QString& text)
{
    std::fprintf(stderr, "tarnwell %s: %s\n", command, text.toUtf8().constData());
    std::fflush(stderr);
}

QByteArray readInputBytes(const QString& path)
{
    QFile file(path);
    openInput(file, path);
    // A file's size is known before it is read; a pipe or a device (standard input, /dev/zero) is
    // read a slice at a time, up to the cap.
    if (!file.isSequential() && file.size() > kMaxInputBytes) {
        throw inputTooLarge(path);
    }
    QByteArray bytes;
    while (!file.atEnd() || file.isSequential()) {
        const qsizetype at = bytes.size();
        bytes.resize(at + kSlice);
        const qint64 read = file.read(bytes.data() + at, kSlice);
        bytes.resize(at + std::max<qint64>(read, 0));
        if (read <= 0) {
            break;
        }
        if (bytes.size() > kMaxInputBytes) {
            wipeAndRelease(bytes);
            throw inputTooLarge(path);
        }
    }
    if (file.error() != QFileDevice::NoError) {
        throwReadError(file, path);
    }
    giveBackRoom(bytes); // readAll() leaves room to grow up to the next power of two
    return bytes;
}

void readFileSlices(const QString& path, const std::function<void(qint64 size)>& begin,
                    const std::function<void(QByteArrayView slice)>& take)
{
    QFile file(path);
    openInput(file, path);
    if (!file.isSequential() && file.size() > kMaxInputBytes) {
        throw inputTooLarge(path);
    }
    begin(file.isSequential() ? -1 : file.size());
    QByteArray slice(kSlice, Qt::Uninitialized);
    const auto wipeSlice = qScopeGuard([&slice] { wipeAndRelease(slice); });
    qint64 total = 0;
    for (qint64 read; (read = file.read(slice.data(), kSlice)) > 0;) {
        total += read;
        if (total > kMaxInputBytes) { // it grew while it was read
            throw inputTooLarge(path);
        }
        take(QByteArrayView(slice).first(read));
    }
    if (file.error() != QFileDevice::NoError) {
        throwReadError(file, path);
    }
}

QString readSecretKey(const std::optional<QString>& keyFile)
{
    QByteArray raw;
    if (keyFile) {
        QFile file(*keyFile);
        openInput(file, *keyFile);
        raw = readFirstLine(file, *keyFile);
    } else if (isTerminal(stdin)) {
        raw = promptWithoutEcho("Secret key: ");
    } else {
        QFile input;
        openStandardInput(input);
        raw = readFirstLine(input, QStringLiteral("standard input"));
    }
    if (const qsizetype end = raw.indexOf('\n'); end >= 0) {
        raw.truncate(end);
    } else if (raw.size() > kMaxKeyLine) {
        throw CommandError(kExitUsage, "the secret key's line is longer than " + std::to_string(kMaxKeyLine) +
                                           " bytes: that is no key");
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

void writeRecordText(std::string_view utf8, bool keepLineBreaks)
{
    if (stdoutIsTerminal()) {
        std::string safe = escapeControlCharacters(utf8, keepLineBreaks);
        const auto wipeSafe = qScopeGuard([&safe] { wipeAndRelease(safe); });
        writeBytes(QByteArray::fromRawData(safe.data(), static_cast<qsizetype>(safe.size())));
    } else {
        // Written from where it is: a record can be tens of megabytes, and a copy would linger.
        writeBytes(QByteArray::fromRawData(utf8.data(), static_cast<qsizetype>(utf8.size())));
    }
}

void writeText(const QString& text)
{
    QStringEncoder encoder(QStringEncoder::Utf8);
    for (qsizetype at = 0; at < text.size(); at += kSlice) {
        writeBytes(encoder.encode(QStringView(text).mid(at, kSlice)));
    }
}

} // namespace tarnwell::cli
