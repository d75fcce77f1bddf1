#pragma once

#include <cstdint>
#include <memory>

struct time_scale_state_s;

namespace network
{
    // Plays decoded speech faster or slower without changing its pitch: spandsp's PICOLA time
    // scaling, which cuts or repeats whole pitch periods and overlaps their edges. Its state
    // is made once and set up again in place, so restarting neither allocates nor locks.
    class TimeScaler
    {
    public:
        enum class Pace { steady, hurry, drag };

        // Output samples per input sample: the receiver catches up by playing 4 frames in 3,
        // and falls back by playing 3 in 4, rates at which the voice plainly hurries and drags.
        static constexpr float hurryRate = 0.75f;
        static constexpr float dragRate = 4.0f / 3.0f;

        explicit TimeScaler (int sampleRate);
        ~TimeScaler();

        void restart() noexcept;
        void setPace (Pace) noexcept;
        Pace getPace() const noexcept { return pace; }

        // Scales `length` samples into `output`, which has room for mostOutputFor (length);
        // returns how many it wrote. It holds up to getLongestHold() samples back.
        int process (int16_t* input, int length, int16_t* output) noexcept;

        int mostOutputFor (int length) const noexcept;
        int getHeldSamples() const noexcept;
        int getLongestHold() const noexcept;

    private:
        std::unique_ptr<time_scale_state_s> state;
        const int sampleRate;
        Pace pace = Pace::steady;
    };
}
