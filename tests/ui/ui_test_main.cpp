// The widget tests run offscreen, with the application's own fonts when the bundle has them.
#include <QApplication>
#include <QDirIterator>
#include <QFontDatabase>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir settings; // no test reads or writes the user's own preferences
    QApplication app(argc, argv);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    QDirIterator fonts(QStringLiteral(TARNWELL_BUNDLE_DIR "/data/vellum_assets/fonts"),
                       {QStringLiteral("*.ttf")});
    while (fonts.hasNext()) {
        QFontDatabase::addApplicationFont(fonts.next());
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
