// tarnwell_software for Linux: one window titled "Tarnwell" that hosts the engine's view of the
// application library in the folder "data".
#include "freed_memory_wipe.h"
#include "host_window.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <cstdio>
#include <cstring>

namespace {

const char* const kUsage =
    "Usage: tarnwell_software [--version] [--help]\n"
    "\n"
    "Opens Tarnwell's window: type a document ID and its secret key, press \"Get It\",\n"
    "and the sealed document is fetched, decrypted and shown. The storage service is\n"
    "TARNWELL_STORAGE_ORIGIN when set, else the public one. `tarnwell --help` lists the\n"
    "command's subcommands for the same work without a window.\n";

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) { // both answered without a display
        if (std::strcmp(argv[i], "--version") == 0) {
            std::puts("tarnwell_software " TARNWELL_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    restartWithFreedMemoryWiped(argv);
    QApplication app(argc, argv);
    // The window and the taskbar show the logo the bundle ships; the desktop entry of the same name
    // ties the window to the installed launcher.
    QGuiApplication::setDesktopFileName(QStringLiteral(TARNWELL_APP_ID));
    const QImage logo(QDir(QCoreApplication::applicationDirPath())
                          .filePath(QStringLiteral("data/vellum_assets/images/TWLGroup+(7)_(7).png")));
    if (!logo.isNull()) {
        QIcon icon;
        for (const int side : {16, 24, 32, 48, 64, 128, 256}) { // X11 takes icons up to 256 pixels
            icon.addPixmap(
                QPixmap::fromImage(logo.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        }
        QApplication::setWindowIcon(icon);
    }

    EngineProject project;
    project.assetsPath = "data/vellum_assets";
    project.icuDataPath = "data/icudtl.dat";
    project.aotLibraryPath = "data/app.so";
    for (const QString& argument : QCoreApplication::arguments().sliced(1)) {
        project.entryArguments.push_back(argument.toStdString());
    }

    HostWindow window(project);
    if (!window.open(QStringLiteral("Tarnwell"), QPoint(10, 10), QSize(1280, 720))) {
        return 1;
    }
    window.setQuitWhenClosed(true);
    return QApplication::exec();
}
