#pragma once

// The UI engine as the application library sees it, and the engine's own classes behind its C
// interface. Hosts never include this: they bind the C interface (vellum_engine_api.h) through
// engine_client.h.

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

// Only the members the application library calls are exported; the rest stays inside the engine.
#if defined(_WIN32) && defined(VELLUM_ENGINE_IMPLEMENTATION)
#define VELLUM_APP_API __declspec(dllexport)
#elif defined(_WIN32)
#define VELLUM_APP_API __declspec(dllimport)
#else
#define VELLUM_APP_API __attribute__((visibility("default")))
#endif

// The entry points an application library exports.
extern "C" {
using VellumPluginRegistrant = void (*)();
using VellumEntry = void (*)(int argc, const char* const* argv);
}
inline constexpr char kPluginRegistrantSymbol[] = "vellum_plugin_registrant";
inline constexpr char kEntrySymbolPrefix[] = "vellum_entry_"; // followed by the entry name

class EngineCore {
  public:
    // Null when the application library cannot be loaded or lacks its entry points (the reason
    // goes to standard error).
    static std::unique_ptr<EngineCore> load(EngineProject project);
    ~EngineCore();

    // The engine running the application library; for that library's own use.
    VELLUM_APP_API static EngineCore* current();

    const EngineProject& project() const { return project_; }
    // A path inside the assets folder.
    VELLUM_APP_API QString assetPath(const QString& relative) const;

    // The application hands its root object over; it fills the view.
    VELLUM_APP_API void setRootWidget(QWidget* root);
    QWidget* rootWidget() const { return root_; }

    // Reloads the fonts the application uses, after the system's fonts changed.
    void reloadSystemFonts();

    // The registrar for a plug-in, made on first request; a native half sets its method handler
    // there (VellumPluginRegistrarSetMethodHandler).
    VellumPluginRegistrarRef registrarForPlugin(const std::string& name);
    // A call from an application half to its native half; nothing when no native half answers.
    VELLUM_APP_API std::optional<std::string>
    invokeMethod(const std::string& channel, std::string_view method, std::string_view argument) const;

  private:
    friend class ViewHost;
    EngineCore(EngineProject project, VellumPluginRegistrant registrant, VellumEntry entry);
    void run(QWidget* view); // fonts, then the library's plug-in registration, then its entry
    void loadFonts();

    EngineProject project_;
    VellumPluginRegistrant registrant_;
    VellumEntry entry_;
    QPointer<QWidget> view_;
    QPointer<QWidget> root_;
    std::map<std::string, std::unique_ptr<VellumPluginRegistrarState>> registrars_;
};

// What a view controller handle of the C interface stands for: owns the engine and the view it
// runs in.
class ViewHost {
  public:
    // Starts a loaded engine in a new view of the given size (physical pixels).
    ViewHost(int width, int height, std::unique_ptr<EngineCore> engine);
    ~ViewHost();
    ViewHost(const ViewHost&) = delete;
    ViewHost& operator=(const ViewHost&) = delete;

    EngineCore* engine() const { return engine_.get(); }
    QWidget* view() const { return view_; }

  private:
    QPointer<QWidget> view_;
    std::unique_ptr<EngineCore> engine_;
};
