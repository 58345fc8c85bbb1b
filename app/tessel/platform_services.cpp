#include "tessel/platform_services.h"

#include "core/preferences.h"
#include "engine.h"
#include "link_opener.h"

#include <stdexcept>

namespace {
QString supportFolder;
bool linkOpenerInstalled = false;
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
    usePreferencesStore(supportFolder.isEmpty() ? supportFolderPath() : supportFolder);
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
