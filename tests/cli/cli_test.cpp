// The tarnwell command as a user runs it: files in, text out, one clear line on failure.
#include "../cli_runner.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

CliRun tarnwell(const QStringList& args, const QByteArray& input = {})
{
    return runTarnwell(args, input);
}

class Cli : public testing::Test {
protected:
    QString file(const char* name, const QByteArray& content)
    {
        const QString path = dir.filePath(QString::fromUtf8(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }
    QTemporaryDir dir;
};

const QByteArray kRecord = "{\"uid\":\"42\",\"title\":\"Caf\xC3\xA9\",\"tags\":[1,2]}";

} // namespace

TEST_F(Cli, SealThenUnsealGivesTheRecordBack)
{
    const QString key = file("key", "hunter2\nsecond line ignored\n");
    const CliRun sealed = tarnwell({QStringLiteral("seal"), QStringLiteral("--key-file"), key, file("rec", kRecord)});
    ASSERT_EQ(sealed.exitCode, 0) << sealed.err.toStdString();
    const QString body = file("body", sealed.out);

    const CliRun fromFile = tarnwell({QStringLiteral("unseal"), QStringLiteral("--key-file=") + key, body});
    EXPECT_EQ(fromFile.exitCode, 0) << fromFile.err.toStdString();
    EXPECT_EQ(fromFile.out, kRecord);
    // Without a key file the key is the first line of standard input.
    const CliRun fromStdin = tarnwell({QStringLiteral("unseal"), body}, "hunter2\r\n");
    EXPECT_EQ(fromStdin.out, kRecord);
    // The body on standard input, the key from its file.
    const CliRun bodyOnStdin = tarnwell({QStringLiteral("unseal"), QStringLiteral("--key-file"), key, QStringLiteral("-")},
                                     sealed.out);
    EXPECT_EQ(bodyOnStdin.out, kRecord);
}

TEST_F(Cli, UnsealFailuresNameTheStepAndPrintNothing)
{
    const QString key = file("key", "hunter2");
    const QByteArray good = tarnwell({QStringLiteral("seal"), QStringLiteral("--key-file"), key, file("r", kRecord)}).out;
    struct Case {
        const char* why;
        QByteArray body;
        QByteArray key;
        const char* message;
    };
    const Case cases[] = {
        {"too short", "abc", "hunter2", "too short"},
        {"no separator", "[\"$QUJD\"]", "hunter2", "joined by \":\""},
        {"not Base64", "[\"$!!!!:QUJD\"]", "hunter2", "not valid Base64"},
        {"key too long", good, QByteArray(33, 'k'), "longer than 32 characters"},
        {"key not ASCII", good, "cl\xC3\xA9", "outside ASCII"},
        {"wrong key", good, "hunter3", "wrong key or damaged data"},
    };
    for (const Case& c : cases) {
        const CliRun run = tarnwell({QStringLiteral("unseal"), QStringLiteral("--key-file"), file("k", c.key),
                                  file("b", c.body)});
        EXPECT_EQ(run.exitCode, 4) << c.why;
        EXPECT_TRUE(run.out.isEmpty()) << c.why;
        EXPECT_TRUE(run.err.contains(c.message)) << c.why << ": " << run.err.toStdString();
        EXPECT_EQ(run.err.count('\n'), 1) << c.why;
        EXPECT_FALSE(run.err.contains(c.key)) << c.why << ": the key must never be echoed";
    }
}

TEST_F(Cli, FieldPrintsTheTextFormOnOneLine)
{
    const QString rec = file("rec", kRecord);
    struct Case {
        const char* path;
        QByteArray out;
    };
    for (const Case& c : {Case{"$.title", "Caf\xC3\xA9\n"}, Case{"$.tags", "[1,2]\n"}, Case{"$.tags[*]", "[1,2]\n"},
                          Case{"$.missing", "null\n"}, Case{"$.uid", "42\n"}}) {
        const CliRun run = tarnwell({QStringLiteral("field"), QString::fromUtf8(c.path), rec});
        EXPECT_EQ(run.exitCode, 0) << c.path;
        EXPECT_EQ(run.out, c.out) << c.path;
    }
    EXPECT_EQ(tarnwell({QStringLiteral("field"), QStringLiteral("$.title")}, kRecord).out, "Caf\xC3\xA9\n");
}

TEST_F(Cli, ExitCodesForBadUse)
{
    struct Case {
        QStringList args;
        int exitCode;
        QByteArray input;
    };
    const QString rec = file("rec", kRecord);
    const Case cases[] = {
        {{QStringLiteral("field"), QStringLiteral("$.["), rec}, 5, {}},
        {{QStringLiteral("field"), QStringLiteral("$.a"), file("bad", "{oops")}, 6, {}},
        {{QStringLiteral("field"), QStringLiteral("$.a"), dir.filePath(QStringLiteral("absent"))}, 3, {}},
        {{QStringLiteral("field")}, 2, {}},
        {{QStringLiteral("unseal"), QStringLiteral("--bogus")}, 2, {}},
        {{QStringLiteral("unseal"), QStringLiteral("-")}, 2, "body"},
        {{QStringLiteral("seal"), rec}, 2, {}},
        {{QStringLiteral("frobnicate")}, 2, {}},
        {{}, 2, {}},
    };
    for (const Case& c : cases) {
        const CliRun run = tarnwell(c.args, c.input);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args.join(u' ').toStdString();
        EXPECT_FALSE(run.err.isEmpty()) << c.args.join(u' ').toStdString();
    }
    for (const char* command : {"unseal", "seal", "field"}) {
        const CliRun help = tarnwell({QString::fromLatin1(command), QStringLiteral("--help")});
        EXPECT_EQ(help.exitCode, 0) << command;
        EXPECT_TRUE(help.out.contains("Exit codes:")) << command;
    }
}
