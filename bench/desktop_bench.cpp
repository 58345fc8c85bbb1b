// The desktop road on three records served by `tarnwell serve` on loopback: a small one (a 0.2 MB
// photo), a phone's photo (a 3.4 MB JPEG) and one carrying a 20 MB picture (incompressible noise),
// all generated here, the same at every run. For each: the time from the press of "Get It" to the
// record painted with its picture (and, on the way, how long the document screen shows its first
// frame before the record's texts come), the longest stall of the UI thread meanwhile (the largest
// gap between ticks of a 1 ms timer), peak memory over the idle program and the resident size after
// going back. Beside it, in the same run, `tarnwell open --picture` on the same record from the same
// service, and that command followed by the decoding of the picture it wrote for the same box, as the
// document screen decodes it: the command never decodes the picture. Before the records: the time from
// launch to the credentials screen's first frame.
// The record's console lines are switched off: they would write the whole picture to the console.
// Usage: desktop_bench TARNWELL_CLI FONTS_DIR [RECORD]   (one record only, for a trace or a profile;
// offscreen unless QT_QPA_PLATFORM says otherwise)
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
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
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

// Records when a document screen is first painted, watching the whole application: the screen may
// be made and painted within one turn of the event loop.
class FirstDocumentFrame : public QObject {
  public:
    qint64 at = -1;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && at < 0 &&
            qobject_cast<DetailedDocumentWidget*>(watched) != nullptr) {
            at = sinceLaunch.elapsed();
        }
        return false;
    }
};

// Starts the kernel's count of peak resident memory afresh, for one record's opens.
void resetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

QByteArray encoded(const QImage& image, const char* format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// A photo-like picture as a JPEG: smooth colour fields under a fine grain, which sets its size.
QByteArray photoJpeg(int width, int height, int grain, int quality)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(11);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const double u = double(x) / width;
            const double v = double(y) / height;
            const int n = int(random.bounded(2 * grain + 1)) - grain;
            const auto channel = [n](double value) { return std::clamp(int(value) + n, 0, 255); };
            line[x] = qRgb(channel(120 + 100 * std::sin(9 * u + 3 * v)),
                           channel(90 + 80 * std::cos(7 * v - 2 * u)), channel(60 + 120 * u * v));
        }
    }
    return encoded(image, "JPEG", quality);
}

// 20 MB that no compression shrinks, as a PNG stored without compression.
QByteArray noisePng()
{
    QImage noise(2600, 2600, QImage::Format_RGB888);
    QRandomGenerator random(7);
    for (int y = 0; y < noise.height(); ++y) {
        random.fillRange(reinterpret_cast<quint32*>(noise.scanLine(y)), noise.bytesPerLine() / 4);
    }
    return encoded(noise, "PNG", 0);
}

struct BenchRecord {
    const char* id;
    QByteArray picture;
    int opens;
};

// What one press of "Get It" took, until the picture was painted, then back to the credentials screen.
struct Open {
    qint64 painted = -1;   // press to picture painted
    qint64 textsWait = -1; // the document screen's first frame to its texts
    long residentAfterBack = 0;
    QSize pictureBox; // the picture's box on the document screen
};

// How long the document screen's picture takes to decode `picture` for a box of `box`, off the UI
// thread as it does there, from its creation to the picture decoded.
qint64 decodeForBox(const QByteArray& picture, QSize box)
{
    const QByteArray text = picture.toBase64(); // as a record carries it
    QElapsedTimer clock;
    clock.start();
    Base64Image image(box.width(), box.height(), text);
    while (image.picture().isNull() && clock.elapsed() < 60'000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return clock.elapsed();
}

} // namespace

int main(int argc, char** argv)
{
    restartWithFreedMemoryWiped(argv); // as the Linux host does
    sinceLaunch.start();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (argc != 3 && argc != 4) {
        std::fputs("usage: desktop_bench TARNWELL_CLI FONTS_DIR [small|phone|large]\n", stderr);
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
    std::printf("first frame of the credentials screen  %lld ms after launch\n",
                static_cast<long long>(firstPaint.at));
    std::printf(
        "targets: the small record painted within 100 ms of the press; the others within 1.5x\n"
        "the command; a UI stall of 16 ms at most; a peak within twice the body over the idle program\n");

    // The records, sealed and served.
    const QString cli = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir work;
    const QString keyFile = work.filePath(QStringLiteral("key"));
    writeFile(keyFile, "bench-key\n");
    QDir().mkpath(work.filePath(QStringLiteral("root")));
    const QByteArray only = argc == 4 ? QByteArray(argv[3]) : QByteArray();
    std::vector<BenchRecord> records;
    if (only.isEmpty() || only == "small") {
        records.push_back({"small", photoJpeg(1280, 960, 8, 85), 9});
    }
    if (only.isEmpty() || only == "phone") {
        records.push_back({"phone", photoJpeg(4032, 3024, 10, 90), 7});
    }
    if (only.isEmpty() || only == "large") {
        records.push_back({"large", noisePng(), 5});
    }
    for (const BenchRecord& r : records) {
        const QString recordFile = work.filePath(QStringLiteral("record.json"));
        writeFile(recordFile,
                  R"({"uid":"bench","title":"Bench","description":"d","location":"l","createdTime":"t",)"
                  R"("imageBase64Stringed":")" +
                      r.picture.toBase64() + "\"}");
        QProcess seal;
        seal.setStandardOutputFile(work.filePath(QStringLiteral("root/") + QLatin1String(r.id)));
        seal.start(cli, {QStringLiteral("seal"), QStringLiteral("--key-file"), keyFile, recordFile});
        seal.waitForFinished(60'000);
    }
    QProcess serve;
    serve.start(cli,
                {QStringLiteral("serve"), QStringLiteral("--root"), work.filePath(QStringLiteral("root"))});
    serve.waitForReadyRead(10'000);
    const QString origin = QString::fromUtf8(serve.readLine()).trimmed().sliced(13);
    qputenv("TARNWELL_STORAGE_ORIGIN", origin.toUtf8());

    // The UI thread's longest stall: the largest gap between ticks of a 1 ms timer, over the opens.
    QElapsedTimer tick;
    qint64 longestStall = 0;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&heartbeat, &QTimer::timeout,
                     [&] { longestStall = std::max(longestStall, tick.restart() - 1); });

    setConsoleLogEnabled(false);
    auto* explorer = root->findChild<ExplorerWidget*>();
    explorer->model().secretKeyController->setText(QStringLiteral("bench-key"));

    // One press (of "Get It", unless `press` says otherwise) until the picture is painted, then back
    // to the credentials screen.
    const auto open = [&](const std::function<void()>& press = {}) {
        Open result;
        QElapsedTimer sincePress;
        FirstDocumentFrame documentFrame;
        qApp->installEventFilter(&documentFrame);
        qint64 texts = -1;
        tick.start();
        heartbeat.start(1);
        sincePress.start();
        if (press) {
            press();
        } else {
            runDetached(explorer->getItButton()->press());
        }
        // Looked up once each, so that the bench's own work between the heartbeat's ticks stays small.
        QPointer<DetailedDocumentWidget> document;
        QPointer<Base64Image> picture;
        while (result.painted < 0 && sincePress.elapsed() < 60'000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); // the heartbeat wakes it
            if (document == nullptr) {
                document = root->findChild<DetailedDocumentWidget*>();
                if (document == nullptr) {
                    continue;
                }
            }
            if (texts < 0 && document->loadStepDone()) {
                texts = sinceLaunch.elapsed();
            }
            if (picture == nullptr) {
                picture = document->findChild<Base64Image*>();
            }
            if (picture != nullptr && !picture->picture().isNull()) {
                picture->repaint();
                result.painted = sincePress.elapsed();
                result.pictureBox = picture->size();
            }
        }
        heartbeat.stop();
        if (documentFrame.at >= 0 && texts >= 0) {
            result.textsWait = texts - documentFrame.at;
        }
        qApp->removeEventFilter(&documentFrame);
        if (document != nullptr) {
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

    bool allPainted = true;
    for (const BenchRecord& r : records) {
        const QString id = QLatin1String(r.id);
        const qint64 bodySize = QFileInfo(work.filePath(QStringLiteral("root/") + id)).size();
        explorer->model().documentIdController->setText(id);
        resetPeakMemory();
        const long idleMiB = statusMiB("VmRSS:");
        longestStall = 0;
        std::vector<Open> opens;
        for (int i = 0; i < r.opens; ++i) {
            opens.push_back(open());
            allPainted = allPainted && opens.back().painted >= 0;
        }
        const long peakGrowth = statusMiB("VmHWM:") - idleMiB;

        // The command on the same record, from the same service, in the same run.
        std::vector<qint64> commandTimes;
        std::vector<qint64> commandAndDecodeTimes;
        long commandPeak = 0;
        for (int i = 0; i < r.opens; ++i) {
            const CommandRun run =
                runCommand({cli, QStringLiteral("open"), id, QStringLiteral("--key-file"), keyFile,
                            QStringLiteral("--picture"), work.filePath(QStringLiteral("picture"))},
                           work.filePath(QStringLiteral("time")));
            if (run.ms < 0) {
                std::fputs("tarnwell open failed\n", stderr);
                return 1;
            }
            commandTimes.push_back(run.ms);
            commandPeak = std::max(commandPeak, run.peakMiB);
            QFile written(work.filePath(QStringLiteral("picture")));
            written.open(QIODevice::ReadOnly);
            commandAndDecodeTimes.push_back(run.ms +
                                            decodeForBox(written.readAll(), opens.front().pictureBox));
        }

        std::vector<qint64> desktopTimes;
        for (const Open& o : opens) {
            desktopTimes.push_back(o.painted);
        }
        const double bodyMiB = bodySize / 1048576.0;
        std::printf("\n%s: picture %.2f MB, body %.2f MB\n", r.id, r.picture.size() / 1e6, bodySize / 1e6);
        std::printf("  press to record painted with picture   median %lld ms of %d (",
                    static_cast<long long>(median(desktopTimes)), r.opens);
        for (const Open& o : opens) {
            std::printf(" %lld", static_cast<long long>(o.painted));
        }
        std::printf(" )\n  document's first frame to its texts    %lld ms (first open)\n",
                    static_cast<long long>(opens.front().textsWait));
        std::printf("  longest UI thread stall meanwhile      %lld ms\n",
                    static_cast<long long>(longestStall));
        std::printf("  peak memory over the idle program      %ld MiB (%ld MiB idle), %.2fx the body\n",
                    peakGrowth, idleMiB, peakGrowth / bodyMiB);
        std::printf("  resident after going back              %ld", opens.front().residentAfterBack);
        for (size_t i = 1; i < opens.size(); ++i) {
            std::printf(" %ld", opens[i].residentAfterBack);
        }
        std::printf(" MiB\n");
        std::printf(
            "  tarnwell open --picture, same record   median %lld ms of %d, peak %ld MiB (%.2fx the body)\n",
            static_cast<long long>(median(commandTimes)), r.opens, commandPeak, commandPeak / bodyMiB);
        std::printf("  press to painted / the command         %.2fx\n",
                    double(median(desktopTimes)) / median(commandTimes));
        std::printf("  the command, then its picture decoded  median %lld ms, for the same %dx%d box\n",
                    static_cast<long long>(median(commandAndDecodeTimes)), opens.front().pictureBox.width(),
                    opens.front().pictureBox.height());
        std::printf("  press to painted / that                %.2fx\n",
                    double(median(desktopTimes)) / median(commandAndDecodeTimes));

        // The same body opened from a file, as a sealed copy is.
        const QString sealedFile = work.filePath(QStringLiteral("root/") + id);
        resetPeakMemory();
        const long idleBeforeFiles = statusMiB("VmRSS:");
        std::vector<qint64> fileTimes;
        for (int i = 0; i < r.opens; ++i) {
            const Open o = open([&] { explorer->openFile(sealedFile); });
            allPainted = allPainted && o.painted >= 0;
            fileTimes.push_back(o.painted);
        }
        std::printf("  a sealed file, open to painted         median %lld ms of %d, peak %ld MiB over idle\n",
                    static_cast<long long>(median(fileTimes)), r.opens,
                    statusMiB("VmHWM:") - idleBeforeFiles);
    }
    serve.terminate();
    serve.waitForFinished();
    delete root;
    return allPainted ? 0 : 1;
}
