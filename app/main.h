#pragma once

#include "tessel/nav/nav.h"
#include "tessel/tessel_theme.h"

#include <QStackedWidget>
#include <QWidget>

#include <memory>

class SessionLock;
class SystemColorScheme;

// The application's root object: picks the brightness from the stored theme mode (and the
// desktop's setting when it follows the system) and shows the router's pages. When the user walks
// away (the screen locks, or the idle time set in the preferences passes), the document closes.
class MyApp : public QWidget {
    Q_OBJECT

  public:
    explicit MyApp(QWidget* parent = nullptr);
    // The engine shuts down: our copies leave the clipboard (on every host; see clearSecretCopies).
    ~MyApp() override;

    Router& router() const { return *router_; }
    ThemeMode themeMode() const { return themeMode_; }

    // The screen locked: a running fetch is called off, the document screen goes as on "back"
    // (everything of it wiped), and the Secret Key field is emptied; the Document ID stays.
    void lockDocument();

  private:
    void applyBrightness();

    ThemeMode themeMode_; // read once, when the root object is made
    AppStateNotifier* appStateNotifier_;
    QStackedWidget* navigator_;
    Router* router_ = nullptr;
    SystemColorScheme* systemScheme_;
    SessionLock* sessionLock_;
};

// Installs the platform services (folder locations, preferences store, link opening), each in its
// own guard: one that fails prints a warning and the others still install.
void registerPlugins();
// One plug-in's registration in its own guard: whatever it throws is reported on the console and
// start-up goes on.
void registerPluginGuarded(const char* plugin, void (*registration)());

// The application's entry: binds the toolkit, opens the preferences store, and hands the root
// object to the engine.
void appMain();

// The application's title.
inline const QString kAppTitle = QStringLiteral("Tarnwell-Software");
