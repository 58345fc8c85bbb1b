#include "link_opener.h"

#include <QDesktopServices>
#include <QUrl>

#include <cstring>

namespace {

const char* handleMethod(const char* method, const char* argument)
{
    if (std::strcmp(method, kLinkOpenMethod) != 0) {
        return nullptr;
    }
    const QUrl url(QString::fromUtf8(argument), QUrl::StrictMode);
    // Only web and mail links: a link is never a way to start a local program or open a file.
    const bool allowed =
        url.isValid() && (url.scheme() == u"https" || url.scheme() == u"http" || url.scheme() == u"mailto");
    return allowed && QDesktopServices::openUrl(url) ? "true" : "false";
}

} // namespace

void LinkOpenerRegisterWithRegistrar(VellumPluginRegistrarRef registrar)
{
    VellumPluginRegistrarSetMethodHandler(registrar, handleMethod);
}
