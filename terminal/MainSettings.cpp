/*
 * Reads each [Main] key with the struct's own member initialisers as fallbacks, so a default is
 * changed in the header alone.
 */
#include "terminal/MainSettings.h"

#include "platform/ProfileFile.h"

MainSettings readMainSettings(const ProfileFile &ini)
{
    const MainSettings defaults;
    MainSettings settings;
    settings.comPort = ini.readInteger(u"Main", u"ComPort", defaults.comPort);
    settings.address = ini.readInteger(u"Main", u"Addr", defaults.address);
    settings.intervalMs = quint32(ini.readInteger(u"Main", u"Interval", qint32(defaults.intervalMs)));
    return settings;
}
