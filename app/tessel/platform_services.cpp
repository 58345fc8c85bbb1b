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
    // Only where it is: the program writes nothing there, and a start must not leave an empty
    // folder behind. Whatever writes there one day makes the folder first.
    supportFolder = supportFolderPath();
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

std::unique_ptr<QSettings> openPreferences()
{
#ifdef Q_OS_WIN
    constexpr QSettings::Format format = QSettings::NativeFormat; // the user's registry
#else
    constexpr QSettings::Format format = QSettings::IniFormat;
#endif
    return std::make_unique<QSettings>(format, QSettings::UserScope, QStringLiteral("tarnwell"),
                                       QStringLiteral("preferences"));
}

void registerLinkOpener()
{
    linkOpenerInstalled = true;
}

bool openLink(const QString& url)
{
    const EngineCore* engine = EngineCore::current();
    if (!linkOpenerInstalled || engine == nullptr) {
        return false;
    }
    return engine->invokeMethod(kLinkOpenerPluginName, kLinkOpenMethod, url.toStdString()) ==
           std::optional<std::string>("true");
}
