// tarnwell_software for Linux: one window titled "Tarnwell" that hosts the engine's view of the
// application library in the folder "data".
#include "host_window.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);

    EngineProject project;
    project.assetsPath = "data/vellum_assets";
    project.icuDataPath = "data/icudtl.dat";
    project.appLibraryPath = "data/app.so";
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
