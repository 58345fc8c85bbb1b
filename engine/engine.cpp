/*
 * Loads an application library, runs it inside a widget and offers the result to hosts as C
 * functions. EngineCore::load finds the library's two entry points; a ViewHost then takes the
 * engine, builds the view and calls run, which enters the library. From there the library reaches
 * back through current() to set its root widget. Handles of the C interface are the object
 * pointers themselves, cast to opaque types. An engine from VellumEngineCreate belongs to the
 * caller until VellumViewControllerCreate takes it over.
 */
#include "engine.h"
#include "engine_platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFont>
#include <QFontDatabase>
#include <QLibrary>
#include <QVBoxLayout>

#include <cstdio>
#include <iostream>

// The handler stays null until the native half sets one, and invokeMethod treats null like an
// unknown channel.
struct VellumPluginRegistrarState {
    VellumMethodHandler handler = nullptr;
};

namespace {

// Set by run and cleared by that engine's destructor; a later run replaces it.
EngineCore* runningEngine = nullptr;

QString resolved(const std::basic_string<VellumPathChar>& path)
{
#ifdef _WIN32
    const QString text = QString::fromStdWString(path);
#else
    const QString text = QString::fromStdString(path);
#endif
    return QDir::isAbsolutePath(text) ? text : QDir(QCoreApplication::applicationDirPath()).filePath(text);
}

} // namespace

EngineCore::EngineCore(EngineProject project, VellumPluginRegistrant registrant, VellumEntry entry)
    : project_(std::move(project)), registrant_(registrant), entry_(entry)
{
}

std::unique_ptr<EngineCore> EngineCore::load(EngineProject project)
{
    // The library stays loaded for the life of the process: its objects and statics may outlive
    // the view.
    const QString libraryPath = resolved(project.aotLibraryPath);
    // Destroying a QLibrary does not unload the library, so this local object is enough and the
    // two function pointers stay valid after it.
    QLibrary library(libraryPath);
    if (!library.load()) {
        std::fprintf(stderr, "%s\n", qPrintable(library.errorString()));
        return nullptr;
    }
    const auto registrant =
        reinterpret_cast<VellumPluginRegistrant>(library.resolve(kPluginRegistrantSymbol));
    // An empty name and "main" both look up vellum_entry_main.
    const std::string entryName =
        kEntrySymbolPrefix + (project.entryName.empty() ? "main" : project.entryName);
    const auto entry = reinterpret_cast<VellumEntry>(library.resolve(entryName.c_str()));
    if (registrant == nullptr || entry == nullptr) {
        std::fprintf(stderr, "%s has no %s or %s\n", qPrintable(libraryPath), kPluginRegistrantSymbol,
                     entryName.c_str());
        return nullptr;
    }
    // The constructor is private, which std::make_unique could not reach.
    return std::unique_ptr<EngineCore>(new EngineCore(std::move(project), registrant, entry));
}

EngineCore::~EngineCore()
{
    // Deleted in the destructor's body, while the members and current() still work for code in the
    // root's destructor. The QPointer is null if the root has already gone.
    delete root_.data();
    // Another engine may have run since, and its entry must stay.
    if (runningEngine == this) {
        runningEngine = nullptr;
    }
}

EngineCore* EngineCore::current()
{
    return runningEngine;
}

QString EngineCore::assetPath(const QString& relative) const
{
    return QDir(resolved(project_.assetsPath)).filePath(relative);
}

void EngineCore::loadFonts()
{
    QDirIterator fonts(assetPath(QStringLiteral("fonts")), {QStringLiteral("*.ttf"), QStringLiteral("*.otf")},
                       QDir::Files, QDirIterator::Subdirectories);
    const QStringList fallbacks = fontFallbacks();
    while (fonts.hasNext()) {
        // A font that fails to load gets the id -1, which has no families, so the loop passes over
        // it.
        for (const QString& family :
             QFontDatabase::applicationFontFamilies(QFontDatabase::addApplicationFont(fonts.next()))) {
            QFont::insertSubstitutions(family, fallbacks); // a family's substitutes are its first fallbacks
        }
    }
}

void EngineCore::reloadSystemFonts()
{
    // Without this, loadFonts would register each bundled font a second time.
    QFontDatabase::removeAllApplicationFonts();
    loadFonts();
    if (root_) {
        root_->update();
    }
}

void EngineCore::run(QWidget* view)
{
    view_ = view;
    loadFonts();
    // Must precede the calls into the library, whose registration and entry code may ask for
    // current().
    runningEngine = this;
    std::vector<const char*> argv;
    for (const std::string& argument : project_.entryArguments) {
        argv.push_back(argument.c_str());
    }
    // The null is not counted: two arguments give argc 2 and argv[2] null, and argv[0] is the
    // first argument, not a program name. The array lasts only until the entry returns.
    argv.push_back(nullptr);
    registrant_();
    entry_(static_cast<int>(project_.entryArguments.size()), argv.data());
}

void EngineCore::setRootWidget(QWidget* root)
{
    delete root_.data();
    root_ = root;
    if (view_ && root) {
        view_->layout()->addWidget(root);
        view_->setFocusProxy(root); // focus given to the view reaches the application's own widget
    }
}

VellumPluginRegistrarRef EngineCore::registrarForPlugin(const std::string& name)
{
    // Each state has its own allocation, so the pointer handed out stays valid until the engine is
    // destroyed, however many plug-ins are added.
    auto& registrar = registrars_[name];
    if (!registrar) {
        registrar = std::make_unique<VellumPluginRegistrarState>();
    }
    return registrar.get();
}

std::optional<std::string> EngineCore::invokeMethod(const std::string& channel, std::string_view method,
                                                    std::string_view argument) const
{
    const auto it = registrars_.find(channel);
    if (it == registrars_.end() || it->second->handler == nullptr) {
        return std::nullopt;
    }
    // A string_view need not end in a null, hence the copies. They are gone once this statement
    // ends, so the answer must not point into them.
    const char* answer = it->second->handler(std::string(method).c_str(), std::string(argument).c_str());
    if (answer == nullptr) {
        return std::nullopt;
    }
    return std::string(answer);
}

ViewHost::ViewHost(int width, int height, std::unique_ptr<EngineCore> engine)
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("EngineView"));
    // setRootWidget adds the root to this layout, so it must exist before run.
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    prepareNativeView(view);
    // Read after prepareNativeView, which on Windows creates the native window. At a ratio of 1.5,
    // 1200 by 900 physical pixels become 800 by 600.
    const qreal ratio = view->devicePixelRatioF();
    view->resize(qRound(width / ratio), qRound(height / ratio)); // the host gives physical pixels
    view_ = view;
    engine_ = std::move(engine);
    engine_->run(view);
}

ViewHost::~ViewHost()
{
    engine_.reset(); // the application's root goes first, then its view
    // Null when the view was already deleted, for instance along with a parent widget.
    destroyView(view_.data());
}

// The C interface over the classes above.

namespace {

EngineCore* engineOf(VellumEngineRef engine)
{
    return reinterpret_cast<EngineCore*>(engine);
}

VellumEngineRef refOf(EngineCore* engine)
{
    return reinterpret_cast<VellumEngineRef>(engine);
}

ViewHost* controllerOf(VellumViewControllerRef controller)
{
    return reinterpret_cast<ViewHost*>(controller);
}

std::basic_string<VellumPathChar> pathOf(const VellumPathChar* path)
{
    // A std::basic_string must not be built from a null pointer.
    return path != nullptr ? path : std::basic_string<VellumPathChar>();
}

} // namespace

VellumEngineRef VellumEngineCreate(const VellumEngineProperties* properties)
{
    // Comes first because relative paths are resolved through applicationDirPath, which needs the
    // application object.
    ensureApplication();
    EngineProject project;
    // Everything is copied into the project, so the properties need to last only for this call.
    project.assetsPath = pathOf(properties->assetsPath);
    project.icuDataPath = pathOf(properties->icuDataPath);
    project.aotLibraryPath = pathOf(properties->aotLibraryPath);
    if (properties->entryName != nullptr) {
        project.entryName = properties->entryName;
    }
    for (int i = 0; i < properties->entryArgumentCount; ++i) {
        project.entryArguments.emplace_back(properties->entryArguments[i]);
    }
    return refOf(EngineCore::load(std::move(project)).release());
}

void VellumEngineReloadSystemFonts(VellumEngineRef engine)
{
    engineOf(engine)->reloadSystemFonts();
}

VellumPluginRegistrarRef VellumEngineGetPluginRegistrar(VellumEngineRef engine, const char* pluginName)
{
    return engineOf(engine)->registrarForPlugin(pluginName);
}

// A null handler withdraws the native half.
void VellumPluginRegistrarSetMethodHandler(VellumPluginRegistrarRef registrar, VellumMethodHandler handler)
{
    if (registrar != nullptr) {
        registrar->handler = handler;
    }
}

// Returns only after the library's entry function has returned, since the ViewHost constructor
// runs it.
VellumViewControllerRef VellumViewControllerCreate(int width, int height, VellumEngineRef engine)
{
    return reinterpret_cast<VellumViewControllerRef>(
        new ViewHost(width, height, std::unique_ptr<EngineCore>(engineOf(engine))));
}

void VellumViewControllerDestroy(VellumViewControllerRef controller)
{
    delete controllerOf(controller);
    // Widgets need the application object, so it ends after the view is destroyed.
    releaseApplication();
}

// The controller keeps ownership; the handle ends with it.
VellumEngineRef VellumViewControllerGetEngine(VellumViewControllerRef controller)
{
    return refOf(controllerOf(controller)->engine());
}

VellumViewRef VellumViewControllerGetView(VellumViewControllerRef controller)
{
    return reinterpret_cast<VellumViewRef>(controllerOf(controller)->view());
}

void VellumDesktopResyncOutputStreams()
{
    std::ios::sync_with_stdio(true);
    std::cout.flush();
    std::cerr.flush();
}
