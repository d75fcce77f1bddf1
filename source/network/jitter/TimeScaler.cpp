#include "TimeScaler.h"

#include <cmath>

#include <stdint.h> // spandsp's headers use these types without including them
#include <spandsp/telephony.h>
#include <spandsp/time_scale.h>
#include <spandsp/private/time_scale.h>

namespace network
{
    namespace
    {
        float rateOf (TimeScaler::Pace pace) noexcept
        {
            switch (pace)
            {
                case TimeScaler::Pace::hurry: return TimeScaler::hurryRate;
                case TimeScaler::Pace::drag:  return TimeScaler::dragRate;
                case TimeScaler::Pace::steady: break;
            }
            return 1.0f;
        }
    }

    TimeScaler::TimeScaler (int rate) : state (std::make_unique<time_scale_state_s>()), sampleRate (rate)
    {
        restart();
    }

    TimeScaler::~TimeScaler() = default;

    void TimeScaler::restart() noexcept
    {
        time_scale_init (state.get(), sampleRate, 1.0f);
        pace = Pace::steady;
    }

    void TimeScaler::setPace (Pace newPace) noexcept
    {
        if (newPace == pace)
            return;

        // At the steady rate the library copies on until further notice, never looking for a
        // pitch period again: leaving it, the next period is taken at once.
        if (pace == Pace::steady)
            state->lcp = 0;

        pace = newPace;
        time_scale_rate (state.get(), rateOf (pace));
    }

    int TimeScaler::process (int16_t* input, int length, int16_t* output) noexcept
    {
        return time_scale (state.get(), output, input, length);
    }

    int TimeScaler::mostOutputFor (int length) const noexcept
    {
        // A steady pass gives back whole buffers of held input; a slowed one adds periods.
        return (int) std::ceil (length * dragRate) + 2 * state->buf_len + 1;
    }

    int TimeScaler::getHeldSamples() const noexcept { return state->fill; }
    int TimeScaler::getLongestHold() const noexcept { return state->buf_len; }
}
