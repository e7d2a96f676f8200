#pragma once

#include "terminal/DisplaySettings.h"

class QCoreApplication;

// Gives `app` the English texts of the screen when `language` asks for them, from the
// translations built into the program; it has to run before the window is made, which reads its
// texts once. The texts are written in Chinese, so the Chinese screen needs nothing installed.
// False when nothing was installed.
bool installScreenLanguage(DisplaySettings::Language language, QCoreApplication &app);
