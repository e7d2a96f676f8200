/*
 * Loads the English translation from the program's resources and installs it; if loading fails,
 * the translator is deleted and the source texts stay on screen.
 */
#include "terminal/ScreenLanguage.h"

#include <QCoreApplication>
#include <QTranslator>

bool installScreenLanguage(DisplaySettings::Language language, QCoreApplication &app)
{
    if (language != DisplaySettings::Language::English)
        return false;
    auto *translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral(":/translations/corvane_en.qm"))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}
