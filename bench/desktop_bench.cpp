// The desktop road with a record carrying a 20 MB picture, served by `tarnwell serve` on loopback:
// time from launch to the credentials screen's first frame, time from the press of "Get It" to the
// record painted with its picture (and, on the way, how long the document screen shows its first
// frame before the record's texts come), the longest stall of the UI thread meanwhile, peak memory
// over the idle program, and the resident size after going back, over five opens in a row.
// The record's console lines are switched off: they would write the whole picture to the console.
// Beside it, in the same run, `tarnwell open --picture` on the same record from the same service,
// and the targets: press to painted within 1.3 times the command, peak over the idle program within
// twice the body.
// Usage: desktop_bench TARNWELL_CLI FONTS_DIR   (offscreen unless QT_QPA_PLATFORM says otherwise)
#include "core/console_log.h"
#include "core/large_buffers.h"
#include "custom_code/widgets/base64_image.h"
#include "detailed_document/detailed_document_widget.h"
#include "explorer/explorer_widget.h"
#include "freed_memory_wipe.h"
#include "main.h"
#include "tessel/nav/nav.h"
#include "tessel/tessel_widget_util.h"
#include "tessel/tessel_widgets.h"

#include <QApplication>
#include <QBuffer>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace tarnwell::core;

namespace {

QElapsedTimer sinceLaunch;

// A line of /proc/self/status in MiB: "VmHWM:" (peak) or "VmRSS:" (now).
long statusMiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0) {
            return std::stol(line.substr(6)) / 1024;
        }
    }
    return 0;
}

// Runs a command to its end under /usr/bin/time: its time in ms and its own peak resident size in
// MiB (ms -1 when it failed).
struct CommandRun {
    qint64 ms = -1;
    long peakMiB = 0;
};
CommandRun runCommand(const QStringList& arguments, const QString& timeFile)
{
    QProcess command;
    command.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    command.start(QStringLiteral("/usr/bin/time"),
                  QStringList{QStringLiteral("-f"), QStringLiteral("%M"), QStringLiteral("-o"), timeFile} +
                      arguments);
    if (!command.waitForFinished(120'000) || command.exitStatus() != QProcess::NormalExit ||
        command.exitCode() != 0) {
        return {};
    }
    const qint64 ms = clock.elapsed();
    QFile peak(timeFile);
    peak.open(QIODevice::ReadOnly);
    return {ms, peak.readAll().trimmed().toLong() / 1024};
}

qint64 median(std::vector<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Records when a widget is first painted.
class FirstPaint : public QObject {
  public:
    qint64 at = -1;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && at < 0) {
            at = sinceLaunch.elapsed();
        }
        return false;
    }
};

} // namespace

int main(int argc, char** argv)
{
    restartWithFreedMemoryWiped(argv); // as the Linux host does
    sinceLaunch.start();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (argc != 3) {
        std::fputs("usage: desktop_bench TARNWELL_CLI FONTS_DIR\n", stderr);
        return 2;
    }
    QApplication app(argc, argv);
    QDirIterator fonts(QString::fromLocal8Bit(argv[2]), {QStringLiteral("*.ttf")});
    while (fonts.hasNext()) {
        QFontDatabase::addApplicationFont(fonts.next());
    }
    QTemporaryDir settings;
    qputenv("TARNWELL_SUPPORT_DIR", settings.path().toUtf8());
    registerPlugins();
    returnLargeBuffersToTheSystem(); // as the application's entry does
    TesselTheme::initialize();

    // The first frame of the credentials screen.
    auto* root = new MyApp;
    FirstPaint firstPaint;
    root->findChild<ExplorerWidget*>()->installEventFilter(&firstPaint);
    root->resize(1280, 720);
    root->show();
    while (firstPaint.at < 0) {
        QCoreApplication::processEvents();
    }
    const qint64 firstFrame = firstPaint.at;

    // A record with a 20 MB picture (incompressible noise), sealed and served.
    QTemporaryDir work;
    QImage noise(2600, 2600, QImage::Format_RGB888);
    QRandomGenerator random(7);
    for (int y = 0; y < noise.height(); ++y) {
        random.fillRange(reinterpret_cast<quint32*>(noise.scanLine(y)), noise.bytesPerLine() / 4);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    noise.save(&buffer, "PNG", 0);
    QFile record(work.filePath(QStringLiteral("record.json")));
    record.open(QIODevice::WriteOnly);
    record.write(R"({"uid":"bench","title":"Large","description":"d","location":"l","createdTime":"t",)"
                 R"("imageBase64Stringed":")" +
                 png.toBase64() + "\"}");
    record.close();
    QFile key(work.filePath(QStringLiteral("key")));
    key.open(QIODevice::WriteOnly);
    key.write("bench-key\n");
    key.close();
    QDir().mkpath(work.filePath(QStringLiteral("root")));
    QProcess seal;
    seal.setStandardOutputFile(work.filePath(QStringLiteral("root/large")));
    seal.start(QString::fromLocal8Bit(argv[1]),
               {QStringLiteral("seal"), QStringLiteral("--key-file"), key.fileName(), record.fileName()});
    seal.waitForFinished(60'000);
    const qint64 bodySize = QFileInfo(work.filePath(QStringLiteral("root/large"))).size();
    QProcess serve;
    serve.start(QString::fromLocal8Bit(argv[1]),
                {QStringLiteral("serve"), QStringLiteral("--root"), work.filePath(QStringLiteral("root"))});
    serve.waitForReadyRead(10'000);
    const QString origin = QString::fromUtf8(serve.readLine()).trimmed().sliced(13);
    qputenv("TARNWELL_STORAGE_ORIGIN", origin.toUtf8());

    // The UI thread's longest stall: the largest gap between ticks of a 5 ms timer.
    QElapsedTimer tick;
    qint64 longestStall = 0;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout,
                     [&] { longestStall = std::max(longestStall, tick.restart() - 5); });

    setConsoleLogEnabled(false);
    auto* explorer = root->findChild<ExplorerWidget*>();
    explorer->model().documentIdController->setText(QStringLiteral("large"));
    explorer->model().secretKeyController->setText(QStringLiteral("bench-key"));
    const long idleMiB = statusMiB("VmRSS:");

    struct Open {
        qint64 painted = -1;   // press to picture painted
        qint64 textsWait = -1; // the document screen's first frame to its texts
        long residentAfterBack = 0;
    };
    // One press of "Get It" until the picture is painted, then back to the credentials screen.
    const auto open = [&] {
        Open result;
        QElapsedTimer sincePress;
        FirstPaint documentFrame;
        qint64 texts = -1;
        sincePress.start();
        runDetached(explorer->getItButton()->press());
        while (result.painted < 0 && sincePress.elapsed() < 60'000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            auto* document = root->findChild<DetailedDocumentWidget*>();
            if (document == nullptr) {
                continue;
            }
            if (documentFrame.at < 0 && document->property("benchWatched").isNull()) {
                document->setProperty("benchWatched", true);
                document->installEventFilter(&documentFrame);
            }
            if (texts < 0 && document->loadStepDone()) {
                texts = sinceLaunch.elapsed();
            }
            auto* picture = document->findChild<Base64Image*>();
            if (picture != nullptr && !picture->picture().isNull()) {
                picture->repaint();
                result.painted = sincePress.elapsed();
            }
        }
        if (documentFrame.at >= 0 && texts >= 0) {
            result.textsWait = texts - documentFrame.at;
        }
        if (auto* document = root->findChild<DetailedDocumentWidget*>()) {
            document->removeEventFilter(&documentFrame);
            safePop(document);
        }
        while (root->findChild<DetailedDocumentWidget*>() != nullptr) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents,
                                        50); // the memory is handed back after the screen
        result.residentAfterBack = statusMiB("VmRSS:");
        return result;
    };

    tick.start();
    heartbeat.start(5);
    const Open first = open();
    heartbeat.stop();
    const long peakGrowth = statusMiB("VmHWM:") - idleMiB;
    std::vector<Open> more;
    for (int i = 0; i < 4; ++i) {
        more.push_back(open());
    }

    std::printf("body %.1f MB, picture %.1f MB (decoded %.1f MB)\n", bodySize / 1e6, png.size() / 1e6,
                noise.sizeInBytes() / 1e6);
    std::printf("first frame of the credentials screen  %lld ms after launch\n",
                static_cast<long long>(firstFrame));
    std::printf("press to record painted with picture   %lld ms (then",
                static_cast<long long>(first.painted));
    for (const Open& o : more) {
        std::printf(" %lld", static_cast<long long>(o.painted));
    }
    std::printf(")\ndocument's first frame to its texts    %lld ms\n",
                static_cast<long long>(first.textsWait));
    std::printf("longest UI thread stall meanwhile      %lld ms\n", static_cast<long long>(longestStall));
    std::printf("peak memory                            %ld MiB, %ld MiB over the idle program (%ld MiB)\n",
                statusMiB("VmHWM:"), peakGrowth, idleMiB);
    std::printf("resident after going back, 5 opens     %ld", first.residentAfterBack);
    for (const Open& o : more) {
        std::printf(" %ld", o.residentAfterBack);
    }
    std::printf(" MiB\n");

    // The command on the same record, from the same service, in the same run.
    std::vector<qint64> commandTimes;
    long commandPeak = 0;
    for (int i = 0; i < 5; ++i) {
        const CommandRun run =
            runCommand({QString::fromLocal8Bit(argv[1]), QStringLiteral("open"), QStringLiteral("large"),
                        QStringLiteral("--key-file"), key.fileName(), QStringLiteral("--picture"),
                        work.filePath(QStringLiteral("picture.png"))},
                       work.filePath(QStringLiteral("time")));
        if (run.ms < 0) {
            std::fputs("tarnwell open failed\n", stderr);
            return 1;
        }
        commandTimes.push_back(run.ms);
        commandPeak = std::max(commandPeak, run.peakMiB);
    }
    std::vector<qint64> desktopTimes{first.painted};
    for (const Open& o : more) {
        desktopTimes.push_back(o.painted);
    }
    const double bodyMiB = bodySize / 1048576.0;
    std::printf(
        "tarnwell open --picture, same record   %lld ms (median of 5), peak %ld MiB (%.2fx the body)\n",
        static_cast<long long>(median(commandTimes)), commandPeak, commandPeak / bodyMiB);
    std::printf("press to painted / the command         %.2fx (median of 5 each; target 1.3x)\n",
                double(median(desktopTimes)) / median(commandTimes));
    std::printf("peak over the idle program / the body  %.2fx (target 2x)\n", peakGrowth / bodyMiB);
    serve.terminate();
    serve.waitForFinished();
    delete root;
    return first.painted < 0 ? 1 : 0;
}
