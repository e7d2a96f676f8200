/*
 * Takes the C++ library's generic message for an errno value and lowers only an ASCII capital at
 * its front.
 */
#include "platform/SystemError.h"

#include <system_error>

std::string systemErrorText(int error)
{
    // Thread-safe, unlike strerror().
    std::string text = std::generic_category().message(error);
    if (!text.empty() && text.front() >= 'A' && text.front() <= 'Z')
        text.front() = char(text.front() - 'A' + 'a');
    return text;
}
