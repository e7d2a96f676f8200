#include "terminal/DisplaySettings.h"

#include "platform/ProfileFile.h"
#include "terminal/FillLayout.h"
#include "terminal/Layout.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>

DisplaySettings readDisplaySettings(const ProfileFile &ini)
{
    DisplaySettings settings;
    settings.fill = ini.readInteger(u"Display", u"Fill", 0) != 0;
    const QString scale = ini.readString(u"Display", u"Scale");
    if (scale.compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0) {
        settings.scale = DisplaySettings::Scale::Auto;
    } else if (const std::optional<double> factor = scaleFactorOf(scale)) {
        settings.scale = DisplaySettings::Scale::Factor;
        settings.factor = *factor;
    }
    const QString language = ini.readString(u"Display", u"Language").trimmed();
    if (language.compare(QLatin1String("en"), Qt::CaseInsensitive) == 0) {
        settings.language = DisplaySettings::Language::English;
    } else if (language.compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0) {
        // The order in which the C library itself looks for the messages' language.
        for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            if (const QString locale = qEnvironmentVariable(name); !locale.isEmpty()) {
                settings.language = languageOfLocale(locale);
                break;
            }
        }
    } else if (!language.isEmpty()
        && language.compare(QLatin1String("zh"), Qt::CaseInsensitive) != 0) {
        settings.unknownLanguage = language.left(40);
    }
    return settings;
}

DisplaySettings::Language languageOfLocale(QStringView locale)
{
    const bool english = locale.startsWith(QLatin1String("en"), Qt::CaseInsensitive)
        && (locale.size() == 2 || !locale.at(2).isLetter());
    return english ? DisplaySettings::Language::English : DisplaySettings::Language::Chinese;
}

std::optional<double> scaleFactorOf(QStringView text)
{
    // Digits and a point only: the same file reads the same on every locale.
    static const QRegularExpression number(QStringLiteral("^[0-9]{1,3}(\\.[0-9]{1,6})?$"));
    if (!number.match(text).hasMatch())
        return std::nullopt;
    const double factor = text.toDouble();
    if (factor < kMinScale || factor > kMaxScale)
        return std::nullopt;
    return factor;
}

double autoScaleFactor(QSize screen, QSize content)
{
    if (content.isEmpty() || screen.isEmpty())
        return 1.0;
    // In quarters, so that the arithmetic stays exact.
    const qint64 quarters = std::min(qint64(screen.width()) * 4 / content.width(),
        qint64(screen.height()) * 4 / content.height());
    return double(std::clamp<qint64>(quarters, 4, qint64(kMaxScale * 4))) / 4.0;
}

// Qt's own scaling rather than a layout table multiplied at creation: it draws everything larger
// at once, text at the larger size and so sharp, and the dialogs, scroll bars, frames and focus
// frames with it, while every size and position the program works with (the layout, the grid's
// columns and rows, the help toggle, the full-screen arithmetic, the scrolling) stays in layout
// pixels. Its price is that the factor must be known before the application object exists.
void setUpDisplayScale(const DisplaySettings &settings, int &argc, char **argv)
{
    if (settings.scale == DisplaySettings::Scale::Layout)
        return;
    // The factor is the window's own, whatever scaling the desktop asks for.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
    double factor = settings.factor;
    if (settings.scale == DisplaySettings::Scale::Auto) {
        qputenv("QT_SCALE_FACTOR", "1");
        QSize screen;
        {
            const QGuiApplication look(argc, argv);
            if (const QScreen *primary = QGuiApplication::primaryScreen())
                screen = primary->size();
        }
        const QSize content
            = settings.fill ? filledPanelSize(fullGridSize()) : layoutRect(u"MainPanel").size();
        factor = autoScaleFactor(screen, content);
    }
    qputenv("QT_SCALE_FACTOR", QByteArray::number(factor));
}
