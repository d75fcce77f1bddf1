#pragma once

#include <algorithm>
#include <cstdint>

#include <stdint.h> // spandsp's headers use these types without including them
#include <spandsp/telephony.h>
#include <spandsp/plc.h>

namespace network
{
    // spandsp's packet loss concealment for 8 kHz waveform codecs (G.711, G.726): it learns
    // the pitch from the frames received and fills a loss with it, fading over 50 ms.
    class SpandspConcealment
    {
    public:
        SpandspConcealment() { reset(); }

        void received (int16_t* frame, int length) noexcept { plc_rx (&state, frame, length); }

        void fillIn (int16_t* frame, int length) noexcept
        {
            putHistoryInOrder();
            plc_fillin (&state, frame, length);
        }

        void reset() noexcept { plc_init (&state); }

    private:
        // At a loss's first frame spandsp moves its ring of history into time order with a
        // memcpy whose ranges overlap (undefined, and caught by AddressSanitizer). The same
        // rotation done here first leaves it nothing to move.
        void putHistoryInOrder() noexcept
        {
            if (state.missing_samples != 0)
                return;

            auto* history = state.history;
            std::rotate (history, history + state.buf_ptr, history + PLC_HISTORY_LEN);
            state.buf_ptr = 0;
        }

        plc_state_t state;
    };
}
