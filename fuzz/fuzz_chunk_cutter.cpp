// Byte arrivals against the receive cutting rule. Each 3-byte event is a delay and a byte count:
// the low 7 bits of the first byte are the milliseconds since the event before (127 is an hour),
// its top bit first asks for the due chunk at that time as the reader does when its deadline
// passes, and the next two bytes give the count (0 to 4095). The cutter's chunks are compared,
// call by call, with a plain model that applies the rule byte by byte; the bytes fed count up,
// so that a lost, repeated or reordered byte shows.

#include "link/ChunkCutter.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Chunk = ChunkCutter::Chunk;

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "chunk cutter: %s\n", what);
        std::abort();
    }
}

class Model
{
public:
    std::vector<Chunk> feed(const Chunk &bytes, Clock::TimePoint at)
    {
        std::vector<Chunk> done;
        for (char byte : bytes) {
            if (!m_chunk.empty() && at - m_last > ChunkCutter::kReceiveGap)
                done.push_back(take());
            m_chunk.push_back(byte);
            m_last = at;
            if (m_chunk.size() == ChunkCutter::kMaxChunk)
                done.push_back(take());
        }
        return done;
    }

    std::vector<Chunk> takeDue(Clock::TimePoint now)
    {
        if (!m_chunk.empty() && now - m_last > ChunkCutter::kReceiveGap)
            return {take()};
        return {};
    }

    std::size_t collected() const { return m_chunk.size(); }
    Clock::TimePoint last() const { return m_last; }

private:
    Chunk take()
    {
        Chunk chunk;
        chunk.swap(m_chunk);
        return chunk;
    }

    Chunk m_chunk;
    Clock::TimePoint m_last;
};

void compare(const std::vector<Chunk> &got, const std::vector<Chunk> &want)
{
    for (const Chunk &chunk : got)
        check(!chunk.empty() && chunk.size() <= ChunkCutter::kMaxChunk, "chunk size");
    check(got == want, "chunks differ from the rule");
}

void checkState(const ChunkCutter &cutter, const Model &model)
{
    check(cutter.collected() == model.collected(), "collected count");
    const auto deadline = cutter.deadline();
    if (model.collected() == 0) {
        check(!deadline, "deadline with nothing collected");
        return;
    }
    check(deadline == model.last() + ChunkCutter::kReceiveGap, "deadline");
    check(!cutter.isDue(*deadline), "due at its deadline");
    check(cutter.isDue(*deadline + 1ns), "not due after its deadline");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ChunkCutter cutter;
    Model model;
    Clock::TimePoint now{};
    unsigned counter = 0;

    for (size_t i = 0; i + 3 <= size; i += 3) {
        const unsigned delay = data[i] & 0x7F;
        now += delay == 0x7F ? std::chrono::milliseconds(1h) : std::chrono::milliseconds(delay);
        if (data[i] & 0x80) {
            std::vector<Chunk> got;
            if (auto chunk = cutter.takeDue(now))
                got.push_back(std::move(*chunk));
            compare(got, model.takeDue(now));
        }
        const std::size_t count = (data[i + 1] | data[i + 2] << 8) & 0x0FFF;
        Chunk bytes(count);
        for (char &byte : bytes)
            byte = char(counter++ % 251);
        compare(cutter.feed(bytes.data(), bytes.size(), now), model.feed(bytes, now));
        checkState(cutter, model);
    }

    now += 1h;
    std::vector<Chunk> got;
    if (auto chunk = cutter.takeDue(now))
        got.push_back(std::move(*chunk));
    compare(got, model.takeDue(now));
    check(cutter.collected() == 0 && !cutter.deadline(), "something left after the last chunk");
    return 0;
}
