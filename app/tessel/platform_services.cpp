#include "tessel/platform_services.h"

#include "engine.h"
#include "link_opener.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#include <stdexcept>

namespace {
QString supportFolder;
bool linkOpenerInstalled = false;

// Where the support folder belongs, whether or not it could be made.
QString supportFolderPath()
{
    const QString chosen = qEnvironmentVariable("TARNWELL_SUPPORT_DIR");
    if (!chosen.isEmpty()) {
        return chosen;
    }
    const QDir config(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    return config.filePath(QStringLiteral("tarnwell"));
}

} // namespace

void registerFolderLocations()
{
    const QString folder = supportFolderPath();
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
    // The store does not depend on the folder service having succeeded: it always reads the same
    // file, and one plug-in's failure does not move another's data. On Windows it is the user's
    // registry (the toolkit's own place there).
#ifndef Q_OS_WIN
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       supportFolder.isEmpty() ? supportFolderPath() : supportFolder);
#endif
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
    return engine->invokeMethod(kLinkOpenerPluginName, kLinkOpenMethod, url.toStdString()) ==
           std::optional<std::string>("true");
}
