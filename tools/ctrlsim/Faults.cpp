/*
 * Parses fault descriptions and applies them to reply frames, turning each reply into timed pieces
 * for the line. parseFault builds one Fault from its text; FaultPlan::shape asks strikes about its
 * faults, rewrites the frame, adds noise, joins it with a held reply and cuts the result at the
 * pauses. Counters in the faults, the random generator and the held reply carry over between
 * calls, so the outcome depends on the order of the replies.
 */
#include "Faults.h"

#include "AsciiFrame.h"

#include <algorithm>
#include <charconv>

namespace ctrlsim {

namespace {

// defaultValue applies when the text has no colon; with takesValue false, a colon after the name
// is an error.
struct KindInfo
{
    std::string_view name;
    FaultKind kind;
    bool takesValue;
    int defaultValue;
};

// Listed in the order in which they act on a reply.
constexpr KindInfo kKinds[] = {
    {"silent", FaultKind::Silent, false, 0},
    {"exception", FaultKind::Exception, true, 4},
    {"badlrc", FaultKind::BadLrc, false, 0},
    {"double", FaultKind::Double, false, 0},
    {"noise", FaultKind::Noise, true, 8},
    {"join", FaultKind::Join, false, 0},
    {"delay", FaultKind::Delay, true, 500},
    {"split", FaultKind::Split, true, 150},
};

// Accepts only a whole decimal number from low to high, both included. Empty text, trailing
// characters and overflow fail and leave out as it was.
bool parseInt(std::string_view text, int low, int high, int &out)
{
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return false;
    out = value;
    return true;
}

bool parseProbability(std::string_view text, double &out)
{
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The range test is negated as a whole so that NaN, which from_chars can read, fails it too.
    if (ec != std::errc() || end != text.data() + text.size() || !(value >= 0.0 && value <= 1.0))
        return false;
    out = value;
    return true;
}

} // namespace

std::optional<Fault> parseFault(std::string_view text, std::string &error)
{
    std::vector<std::string_view> parts;
    // Empty parts are kept, so parts has at least one entry and front() below is valid even for
    // empty text.
    for (std::size_t start = 0;;) {
        const std::size_t comma = text.find(',', start);
        parts.push_back(
            text.substr(start, comma == std::string_view::npos ? comma : comma - start));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }

    Fault fault;
    std::string_view head = parts.front();
    std::string_view value;
    const std::size_t colon = head.find(':');
    if (colon != std::string_view::npos) {
        value = head.substr(colon + 1);
        head = head.substr(0, colon);
    }
    const auto kind = std::find_if(
        std::begin(kKinds), std::end(kKinds), [head](const KindInfo &k) { return k.name == head; });
    if (kind == std::end(kKinds)) {
        error = "unknown fault '" + std::string(head) + "'";
        return std::nullopt;
    }
    fault.kind = kind->kind;
    fault.value = kind->defaultValue;
    if (colon != std::string_view::npos) {
        const bool code = fault.kind == FaultKind::Exception;
        // An exception code has to fit one byte and not be 0. A bare colon, as in "delay:", gives
        // an empty value and fails.
        if (!kind->takesValue || !parseInt(value, code ? 1 : 0, code ? 255 : 600000, fault.value)) {
            error = "bad value in fault '" + std::string(text) + "'";
            return std::nullopt;
        }
    }

    // The flags are needed because p=1 equals the default probability, so the field alone cannot
    // show that the key was given.
    bool haveEvery = false;
    bool haveProbability = false;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::string_view part = parts[i];
        const std::size_t eq = part.find('=');
        const std::string_view key = part.substr(0, eq);
        const std::string_view arg
            = eq == std::string_view::npos ? std::string_view() : part.substr(eq + 1);
        bool ok = true;
        if (eq == std::string_view::npos) {
            ok = false;
        } else if (key == "every") {
            // Starts at 1 because strikes reads 0 as "no every= given".
            ok = parseInt(arg, 1, 1000000, fault.every);
            haveEvery = true;
        } else if (key == "p") {
            ok = parseProbability(arg, fault.probability);
            haveProbability = true;
        } else if (key == "fn") {
            ok = parseInt(arg, 1, 255, fault.function);
        } else if (key == "at" && fault.kind == FaultKind::Split) {
            ok = parseInt(arg, 1, 100000, fault.at);
        } else if (key == "side" && fault.kind == FaultKind::Noise) {
            if (arg == "before")
                fault.side = NoiseSide::Before;
            else if (arg == "after")
                fault.side = NoiseSide::After;
            else if (arg == "both")
                fault.side = NoiseSide::Both;
            else
                ok = false;
        } else {
            ok = false;
        }
        if (!ok) {
            error = "bad option '" + std::string(part) + "' in fault '" + std::string(text) + "'";
            return std::nullopt;
        }
    }
    if (haveEvery && haveProbability) {
        error = "fault '" + std::string(text) + "': give every= or p=, not both";
        return std::nullopt;
    }
    return fault;
}

// Call it once per fault and reply, since it may advance the counter or the generator. A function
// mismatch returns before either, so every= counts matching replies only. With every=3 the fault
// strikes when seen reaches 3, 6 and 9.
bool FaultPlan::strikes(Fault &fault, std::uint8_t function)
{
    if (fault.function != 0 && fault.function != function)
        return false;
    if (fault.every > 0)
        return ++fault.seen % fault.every == 0;
    // No number is drawn for a certain fault, so it leaves the random sequence of the others
    // alone.
    if (fault.probability >= 1.0)
        return true;
    return std::uniform_real_distribution<double>(0.0, 1.0)(m_random) < fault.probability;
}

std::string FaultPlan::noise(int count)
{
    // The line carries 7 data bits.
    std::uniform_int_distribution<int> byte(0, 0x7F);
    std::string out;
    for (int i = 0; i < count; ++i)
        out += static_cast<char>(byte(m_random));
    return out;
}

Transmission FaultPlan::shape(std::uint8_t slave, std::uint8_t function, std::string reply)
{
    Transmission tx;
    // A held reply stays held here and waits for the next reply that is not empty.
    if (reply.empty())
        return tx;

    // Points into m_faults, which must not change size while these are in use. The loop offers the
    // reply to each fault even after a silent one struck, so that the counters keep step.
    std::vector<const Fault *> struck;
    for (Fault &fault : m_faults) {
        if (strikes(fault, function))
            struck.push_back(&fault);
    }
    auto has = [&struck](FaultKind kind) {
        return std::any_of(
            struck.begin(), struck.end(), [kind](const Fault *f) { return f->kind == kind; });
    };
    // Walking kKinds fixes the order and names a kind once, even if several faults of it struck.
    for (const KindInfo &k : kKinds) {
        if (has(k.kind))
            tx.applied.emplace_back(k.name);
    }

    std::string body;
    if (!has(FaultKind::Silent)) {
        for (const Fault *f : struck) {
            if (f->kind == FaultKind::Exception) {
                // Function 4 becomes 84. This comes before the LRC change and the doubling, which
                // then act on the exception frame; of several exception faults the last one wins.
                const std::uint8_t bytes[] = {slave, static_cast<std::uint8_t>(function | 0x80),
                    static_cast<std::uint8_t>(f->value)};
                reply = encodeFrame(bytes);
            }
        }
        if (has(FaultKind::BadLrc) && reply.size() >= 4) {
            // The two LRC digits stand just before CR LF. Adding 1 turns 77 into 78, and the mask
            // wraps FF to 00.
            const std::size_t pos = reply.size() - 4;
            const int bad = (std::stoi(reply.substr(pos, 2), nullptr, 16) + 1) & 0xFF;
            reply[pos] = kHexDigits[bad >> 4];
            reply[pos + 1] = kHexDigits[bad & 0x0F];
        }
        // Taken before doubling, noise and joining, so it stays a single frame.
        tx.reply = reply;
        body = reply;
        if (has(FaultKind::Double))
            body += reply;
        for (const Fault *f : struck) {
            if (f->kind != FaultKind::Noise)
                continue;
            if (f->side != NoiseSide::After)
                body = noise(f->value) + body;
            if (f->side != NoiseSide::Before)
                body += noise(f->value);
        }
        // A held reply completes the pair; the next one is not held in turn.
        if (has(FaultKind::Join) && m_held.empty()) {
            m_held = body;
            return tx;
        }
    }
    // A silent reply gets here too, with an empty body, and so releases a held reply.
    body = m_held + body;
    m_held.clear();
    if (body.empty())
        return tx;

    int delay = 0;
    std::vector<std::pair<std::size_t, int>> splits;
    for (const Fault *f : struck) {
        if (f->kind == FaultKind::Delay)
            delay += f->value;
        if (f->kind == FaultKind::Split) {
            const std::size_t at = f->at > 0 ? static_cast<std::size_t>(f->at) : body.size() / 2;
            // body is not empty here; the cap leaves at least one byte to send after the pause.
            splits.emplace_back(std::min(at, body.size() - 1), f->value);
        }
    }
    // Cutting runs front to back, so the positions must ascend. With 79 characters, a delay of 500
    // and a middle split of 150, the pieces are 500 ms with 39 characters, then 150 ms with 40.
    // Splits at one position cut once and add their pauses.
    std::sort(splits.begin(), splits.end());
    std::size_t from = 0;
    int pause = delay;
    for (const auto &[at, ms] : splits) {
        if (at > from) {
            tx.pieces.push_back({pause, body.substr(from, at - from)});
            from = at;
            pause = 0;
        }
        pause += ms;
    }
    tx.pieces.push_back({pause, body.substr(from)});
    return tx;
}

} // namespace ctrlsim
