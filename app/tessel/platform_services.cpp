#include "tessel/platform_services.h"

#include "engine.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#include <stdexcept>

namespace {
QString supportFolder;
bool linkOpenerInstalled = false;
} // namespace

void registerFolderLocations()
{
    QString folder = qEnvironmentVariable("TARNWELL_SUPPORT_DIR");
    if (folder.isEmpty()) {
        folder = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                     .filePath(QStringLiteral("tarnwell"));
    }
    if (!QDir().mkpath(folder)) {
        throw std::runtime_error("cannot make the support folder " + folder.toStdString());
    }
    supportFolder = folder;
}

QString applicationSupportFolder()
{
    return supportFolder;
}

void registerPreferencesStore()
{
    if (supportFolder.isEmpty()) {
        throw std::runtime_error("no support folder for the preferences");
    }
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, supportFolder);
}

void registerLinkOpener()
{
    linkOpenerInstalled = true;
}

bool openLink(const QString& url)
{
    const Engine* engine = Engine::current();
    if (!linkOpenerInstalled || engine == nullptr) {
        return false;
    }
    return engine->invokeMethod(kLinkOpenerPlugin, "open", url.toStdString()) == std::optional<std::string>("true");
}
