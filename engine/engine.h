#pragma once

// The UI engine: loads the application library from the data folder, runs its plug-in
// registration and then its entry, owns the view the application draws into, and gives the host
// the operations it needs (view, native window, fonts, plug-in registrars).

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#if defined(VELLUM_ENGINE_BUILD)
#define VELLUM_EXPORT __attribute__((visibility("default")))
#else
#define VELLUM_EXPORT
#endif

// What the engine is started with. Relative paths are resolved against the program's folder.
struct EngineProject {
    std::string assetsPath;
    std::string icuDataPath;
    std::string appLibraryPath;
    std::string entryName = "main";
    std::vector<std::string> entryArguments; // UTF-8
};

// Where a native plug-in half attaches: it answers the method calls the application half makes on
// the plug-in's channel.
class VELLUM_EXPORT PluginRegistrar {
public:
    // Answers one call; nothing means the method is not known.
    using MethodHandler = std::function<std::optional<std::string>(std::string_view method, std::string_view argument)>;

    explicit PluginRegistrar(std::string channel) : channel_(std::move(channel)) {}
    const std::string& channel() const { return channel_; }
    void setMethodHandler(MethodHandler handler) { handler_ = std::move(handler); }
    const MethodHandler& handler() const { return handler_; }

private:
    std::string channel_;
    MethodHandler handler_;
};

class VELLUM_EXPORT Engine {
public:
    ~Engine();

    // The engine running the application library; for that library's own use.
    static Engine* current();

    const EngineProject& project() const { return project_; }
    // A path inside the assets folder.
    QString assetPath(const QString& relative) const;

    // The application hands its root object over; it fills the view.
    void setRootWidget(QWidget* root);
    QWidget* rootWidget() const { return root_; }

    // Reloads the fonts the application uses, after the system's fonts changed.
    void reloadSystemFonts();

    // The registrar for a plug-in, made on first request.
    PluginRegistrar* registrarForPlugin(const std::string& name);
    // A call from an application half to its native half; nothing when no native half answers.
    std::optional<std::string> invokeMethod(const std::string& channel, std::string_view method,
                                            std::string_view argument) const;

private:
    friend class ViewController;
    Engine(EngineProject project, QWidget* view);
    bool start(); // loads the library, runs registration and entry
    void loadFonts();

    EngineProject project_;
    QPointer<QWidget> view_;
    QPointer<QWidget> root_;
    std::map<std::string, std::unique_ptr<PluginRegistrar>> registrars_;
};

// Owns the engine and its view. When the engine or the view cannot be made, it writes
// "Failed to create view controller." to standard error and has neither.
class VELLUM_EXPORT ViewController {
public:
    ViewController(int width, int height, const EngineProject& project);
    ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    Engine* engine() const { return engine_.get(); }
    QWidget* view() const { return view_; }
    // The view's native window; 0 without a view.
    WId nativeWindow() const;

private:
    QPointer<QWidget> view_;
    std::unique_ptr<Engine> engine_;
};

// Makes the engine's own output follow re-bound standard streams (a host calls it after opening
// a console of its own).
VELLUM_EXPORT void resyncEngineOutputStreams();

// The entry points an application library exports.
extern "C" {
using VellumPluginRegistrant = void (*)();
using VellumEntry = void (*)(int argc, const char* const* argv);
}
inline constexpr char kPluginRegistrantSymbol[] = "vellum_plugin_registrant";
inline constexpr char kEntrySymbolPrefix[] = "vellum_entry_"; // followed by the entry name
