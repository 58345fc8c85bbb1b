#include "link_opener.h"

#include "engine.h"

#include <QDesktopServices>
#include <QUrl>

void LinkOpenerRegisterWithRegistrar(PluginRegistrar* registrar)
{
    if (registrar == nullptr) {
        return;
    }
    registrar->setMethodHandler([](std::string_view method, std::string_view argument) -> std::optional<std::string> {
        if (method != kLinkOpenMethod) {
            return std::nullopt;
        }
        const QUrl url(QString::fromUtf8(argument.data(), static_cast<qsizetype>(argument.size())), QUrl::StrictMode);
        // Only web and mail links: a link is never a way to start a local program or open a file.
        const bool allowed = url.isValid() && (url.scheme() == u"https" || url.scheme() == u"http" ||
                                               url.scheme() == u"mailto");
        return allowed && QDesktopServices::openUrl(url) ? "true" : "false";
    });
}
