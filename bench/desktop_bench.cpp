// The desktop road with a record carrying a 20 MB picture, served by `tarnwell serve` on loopback:
// time from launch to the credentials screen's first frame, time from the press of "Get It" to the
// record painted with its picture, the longest stall of the UI thread meanwhile, and peak memory.
// Usage: desktop_bench TARNWELL_CLI FONTS_DIR   (offscreen unless QT_QPA_PLATFORM says otherwise)
#include "custom_code/widgets/base64_image.h"
#include "detailed_document/detailed_document_widget.h"
#include "explorer/explorer_widget.h"
#include "main.h"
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

#include <cstdio>
#include <fstream>
#include <string>

namespace {

QElapsedTimer sinceLaunch;

long peakMiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6)) / 1024;
        }
    }
    return 0;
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
                 R"("imageBase64Stringed":")" + png.toBase64() + "\"}");
    record.close();
    QFile key(work.filePath(QStringLiteral("key")));
    key.open(QIODevice::WriteOnly);
    key.write("bench-key\n");
    key.close();
    QDir().mkpath(work.filePath(QStringLiteral("root")));
    QProcess seal;
    seal.setStandardOutputFile(work.filePath(QStringLiteral("root/large")));
    seal.start(QString::fromLocal8Bit(argv[1]), {QStringLiteral("seal"), QStringLiteral("--key-file"), key.fileName(),
                                                 record.fileName()});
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
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        longestStall = std::max(longestStall, tick.restart() - 5);
    });

    auto* explorer = root->findChild<ExplorerWidget*>();
    explorer->model().documentIdController->setText(QStringLiteral("large"));
    explorer->model().secretKeyController->setText(QStringLiteral("bench-key"));
    QElapsedTimer sincePress;
    tick.start();
    heartbeat.start(5);
    sincePress.start();
    runDetached(explorer->getItButton()->press());
    qint64 painted = -1;
    while (painted < 0 && sincePress.elapsed() < 60'000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        auto* document = root->findChild<DetailedDocumentWidget*>();
        auto* picture = document != nullptr ? document->findChild<Base64Image*>() : nullptr;
        if (picture != nullptr && !picture->picture().isNull()) {
            picture->repaint();
            painted = sincePress.elapsed();
        }
    }
    heartbeat.stop();

    std::printf("body %.1f MB, picture %.1f MB (decoded %.1f MB)\n", bodySize / 1e6, png.size() / 1e6,
                noise.sizeInBytes() / 1e6);
    std::printf("first frame of the credentials screen  %lld ms after launch\n", static_cast<long long>(firstFrame));
    std::printf("press to record painted with picture   %lld ms\n", static_cast<long long>(painted));
    std::printf("longest UI thread stall meanwhile      %lld ms\n", static_cast<long long>(longestStall));
    std::printf("peak memory                            %ld MiB\n", peakMiB());
    serve.terminate();
    serve.waitForFinished();
    delete root;
    return painted < 0 ? 1 : 0;
}
