/*
 * Provides the real clock and a default onMoved that drops the callback it is given.
 */
#include "platform/Clock.h"

namespace {

class SystemClock final : public Clock
{
public:
    TimePoint monotonic() const override { return std::chrono::steady_clock::now(); }
    qint64 msecsSinceEpoch() const override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }
};

} // namespace

void Clock::onMoved(QObject *, std::function<void()>) const { }

const Clock &Clock::system()
{
    // Made on first use; the language makes this initialization safe when several threads arrive
    // together.
    static const SystemClock clock;
    return clock;
}
