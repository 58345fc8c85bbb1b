#include "engine.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFontDatabase>
#include <QLibrary>
#include <QVBoxLayout>

#include <cstdio>
#include <iostream>

namespace {

Engine* runningEngine = nullptr;

QString resolved(const std::string& path)
{
    const QString text = QString::fromStdString(path);
    return QDir::isAbsolutePath(text) ? text : QDir(QCoreApplication::applicationDirPath()).filePath(text);
}

} // namespace

Engine::Engine(EngineProject project, QWidget* view) : project_(std::move(project)), view_(view) {}

Engine::~Engine()
{
    delete root_.data();
    if (runningEngine == this) {
        runningEngine = nullptr;
    }
}

Engine* Engine::current()
{
    return runningEngine;
}

QString Engine::assetPath(const QString& relative) const
{
    return QDir(resolved(project_.assetsPath)).filePath(relative);
}

void Engine::loadFonts()
{
    QDirIterator fonts(assetPath(QStringLiteral("fonts")), {QStringLiteral("*.ttf"), QStringLiteral("*.otf")},
                       QDir::Files, QDirIterator::Subdirectories);
    while (fonts.hasNext()) {
        QFontDatabase::addApplicationFont(fonts.next());
    }
}

void Engine::reloadSystemFonts()
{
    QFontDatabase::removeAllApplicationFonts();
    loadFonts();
    if (root_) {
        root_->update();
    }
}

bool Engine::start()
{
    // The library stays loaded for the life of the process: its objects and statics may outlive
    // the view.
    QLibrary library(resolved(project_.appLibraryPath));
    if (!library.load()) {
        std::fprintf(stderr, "%s\n", qPrintable(library.errorString()));
        return false;
    }
    const auto registrant = reinterpret_cast<VellumPluginRegistrant>(library.resolve(kPluginRegistrantSymbol));
    const std::string entryName = kEntrySymbolPrefix + project_.entryName;
    const auto entry = reinterpret_cast<VellumEntry>(library.resolve(entryName.c_str()));
    if (registrant == nullptr || entry == nullptr) {
        std::fprintf(stderr, "%s has no %s or %s\n", project_.appLibraryPath.c_str(), kPluginRegistrantSymbol,
                     entryName.c_str());
        return false;
    }
    loadFonts();
    runningEngine = this;
    std::vector<const char*> argv;
    for (const std::string& argument : project_.entryArguments) {
        argv.push_back(argument.c_str());
    }
    argv.push_back(nullptr);
    registrant();
    entry(static_cast<int>(project_.entryArguments.size()), argv.data());
    return true;
}

void Engine::setRootWidget(QWidget* root)
{
    delete root_.data();
    root_ = root;
    if (view_ && root) {
        view_->layout()->addWidget(root);
        view_->setFocusProxy(root); // focus given to the view reaches the application's own widget
    }
}

PluginRegistrar* Engine::registrarForPlugin(const std::string& name)
{
    auto& registrar = registrars_[name];
    if (!registrar) {
        registrar = std::make_unique<PluginRegistrar>(name);
    }
    return registrar.get();
}

std::optional<std::string> Engine::invokeMethod(const std::string& channel, std::string_view method,
                                                std::string_view argument) const
{
    const auto it = registrars_.find(channel);
    if (it == registrars_.end() || !it->second->handler()) {
        return std::nullopt;
    }
    return it->second->handler()(method, argument);
}

ViewController::ViewController(int width, int height, const EngineProject& project)
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("EngineView"));
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    const qreal ratio = view->devicePixelRatioF();
    view->resize(qRound(width / ratio), qRound(height / ratio)); // the host gives physical pixels
    engine_.reset(new Engine(project, view));
    view_ = view;
    if (!engine_->start()) {
        std::fputs("Failed to create view controller.\n", stderr);
        engine_.reset();
        delete view;
    }
}

ViewController::~ViewController()
{
    engine_.reset(); // the application's root goes first, then its view
    delete view_.data();
}

WId ViewController::nativeWindow() const
{
    return view_ ? view_->winId() : 0;
}

void resyncEngineOutputStreams()
{
    std::ios::sync_with_stdio(true);
    std::cout.flush();
    std::cerr.flush();
}
