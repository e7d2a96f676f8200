#pragma once

#include <string>

// The system's words for an errno value, as they read inside a sentence of the log or of an
// error box: "no such file or directory", "permission denied".
std::string systemErrorText(int error);
