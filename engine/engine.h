#pragma once

// The UI engine: loads the application library from the data folder, runs its plug-in
// registration and then its entry, owns the view the application draws into, and gives the host
// the operations it needs (view, native window, fonts, plug-in registrars).

#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine_project.h"
#include "vellum_engine_api.h"

#if defined(_WIN32) && defined(VELLUM_ENGINE_IMPLEMENTATION)
#define VELLUM_EXPORT __declspec(dllexport)
#elif defined(_WIN32)
#define VELLUM_EXPORT __declspec(dllimport)
#else
#define VELLUM_EXPORT __attribute__((visibility("default")))
#endif

// The entry points an application library exports.
extern "C" {
using VellumPluginRegistrant = void (*)();
using VellumEntry = void (*)(int argc, const char* const* argv);
}
inline constexpr char kPluginRegistrantSymbol[] = "vellum_plugin_registrant";
inline constexpr char kEntrySymbolPrefix[] = "vellum_entry_"; // followed by the entry name

class VELLUM_EXPORT Engine {
  public:
    // Null when the application library cannot be loaded or lacks its entry points (the reason
    // goes to standard error).
    static std::unique_ptr<Engine> load(EngineProject project);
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

    // The registrar for a plug-in, made on first request; a native half sets its method handler
    // there (VellumPluginRegistrarSetMethodHandler).
    VellumPluginRegistrarRef registrarForPlugin(const std::string& name);
    // A call from an application half to its native half; nothing when no native half answers.
    std::optional<std::string> invokeMethod(const std::string& channel, std::string_view method,
                                            std::string_view argument) const;

  private:
    friend class ViewController;
    Engine(EngineProject project, VellumPluginRegistrant registrant, VellumEntry entry);
    void run(QWidget* view); // fonts, then the library's plug-in registration, then its entry
    void loadFonts();

    EngineProject project_;
    VellumPluginRegistrant registrant_;
    VellumEntry entry_;
    QPointer<QWidget> view_;
    QPointer<QWidget> root_;
    std::map<std::string, std::unique_ptr<VellumPluginRegistrarState>> registrars_;
};

// Owns the engine and its view. When the engine or the view cannot be made, it writes
// "Failed to create view controller." to standard error and has neither.
class VELLUM_EXPORT ViewController {
  public:
    ViewController(int width, int height, const EngineProject& project);
    // Starts a loaded engine in a new view of the given size (physical pixels).
    ViewController(int width, int height, std::unique_ptr<Engine> engine);
    ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    Engine* engine() const { return engine_.get(); }
    QWidget* view() const { return view_; }
    // The view's native window; 0 without a view.
    WId nativeWindow() const;

  private:
    void start(int width, int height, std::unique_ptr<Engine> engine);

    QPointer<QWidget> view_;
    std::unique_ptr<Engine> engine_;
};
