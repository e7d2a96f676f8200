#pragma once

#include <QSize>
#include <QString>
#include <QStringView>
#include <optional>

class ProfileFile;

// Section [Display] of the configuration file: how the window uses the screen it is shown on.
// Without the section the window is drawn at the layout's own size, centred on the screen.
struct DisplaySettings
{
    enum class Scale {
        Layout, // no Scale key, or a value that is not one: the layout's own size
        Factor, // Scale=FACTOR
        Auto, // Scale=auto
    };

    // Fill=1: after the full-screen step the panel fills the screen (FillLayout.h).
    bool fill = false;
    Scale scale = Scale::Layout;
    double factor = 1.0; // for Scale::Factor

    // Language=en: the screen's texts in English; none, empty or zh: the Chinese texts they are
    // written in. Language=auto follows the environment's messages locale.
    enum class Language { Chinese, English };
    Language language = Language::Chinese;
    QString unknownLanguage; // a Language value that names no language of the screen, for the log
};

// The section as the file has it, read once at start-up.
DisplaySettings readDisplaySettings(const ProfileFile &ini);

// The screen's language that a locale name such as en_GB.UTF-8 or zh_CN names: English for
// English, Chinese for anything else.
DisplaySettings::Language languageOfLocale(QStringView locale);

// The factor that a Scale value names: "auto" aside, a decimal number with a point (1.5, 2),
// from kMinScale to kMaxScale; nothing for any other text.
std::optional<double> scaleFactorOf(QStringView text);
constexpr double kMinScale = 0.5;
constexpr double kMaxScale = 8.0;

// Scale=auto: the largest factor, in steps of 0.25, at which `content` still fits `screen`; never
// below 1 (a screen too small for the content scrolls it, as it does unscaled), nor above
// kMaxScale.
double autoScaleFactor(QSize screen, QSize content);

// Makes Qt draw the whole program at the chosen factor. It has to run before the application
// object is created; for Scale=auto it looks at the screen through an application object of its
// own, which it destroys again. Without a Scale setting it changes nothing.
void setUpDisplayScale(const DisplaySettings &settings, int &argc, char **argv);
