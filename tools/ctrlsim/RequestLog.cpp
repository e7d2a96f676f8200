/*
 * Builds the log line for one request from three sources: the raw frame, the slave's view of it
 * and the transmission made from the answer. An ignored request ends early with its reason, since
 * it has no reply to describe.
 */
#include "RequestLog.h"

#include "AsciiFrame.h"

namespace ctrlsim {

namespace {

std::string printable(std::string_view frame)
{
    if (frame.ends_with("\r\n"))
        frame.remove_suffix(2);
    std::string out;
    for (char c : frame) {
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped as well, so a \x in the log always stands for an escaped byte.
        // A blank becomes \x20.
        if (byte > ' ' && byte < 0x7F && byte != '\\') {
            out += c;
        } else {
            out += "\\x";
            out += kHexDigits[byte >> 4];
            out += kHexDigits[byte & 0x0F];
        }
    }
    return out;
}

// The exception code carried by a reply frame, 0 for a reply with data.
int exceptionOf(const std::string &reply)
{
    // An exception reply is ':', four bytes as eight hex digits (slave, function, code, LRC) and
    // CR LF, 11 characters. Characters 3 and 4 are the function, 5 and 6 the code.
    if (reply.size() != 11 || (std::stoi(reply.substr(3, 2), nullptr, 16) & 0x80) == 0)
        return 0;
    return std::stoi(reply.substr(5, 2), nullptr, 16);
}

} // namespace

std::string requestLogLine(std::string_view frame, const Exchange &ex, const Transmission &tx)
{
    if (ex.ignored != Ignored::No)
        return "IGN " + printable(frame) + " reason=" + ignoredName(ex.ignored);

    std::string line = "REQ " + printable(frame);
    line += " slave=" + std::to_string(ex.slave) + " fn=" + std::to_string(ex.function);
    if (ex.hasFields) {
        line += " addr=" + std::to_string(ex.address);
        line += (ex.function == kWriteSingleRegister ? " value=" : " qty=")
            + std::to_string(ex.word);
    }
    line += " -> reply " + std::to_string(tx.reply.size());
    if (const int code = exceptionOf(tx.reply))
        line += " exception=" + std::to_string(code);
    if (!tx.applied.empty()) {
        line += " faults=";
        for (std::size_t i = 0; i < tx.applied.size(); ++i)
            line += (i ? "," : "") + tx.applied[i];
    }
    return line;
}

} // namespace ctrlsim
