// GSM 06.10 full rate from libgsm. The library has no concealment, so lost frames follow
// the substitution and muting of GSM 06.11: the last good frame is repeated, and from the
// second lost frame on its block amplitudes fall while the output fades to silence by 320 ms.
// Both coders live in a CoderArena, so that a new call starts them exactly as made.

#include "CodecAdapters.h"
#include "CoderArena.h"
#include "SubstitutionMuting.h"

#include <gsm.h>

#include <algorithm>
#include <cstring>

namespace network
{
    namespace
    {
        class GsmCodec final : public SpeechCodec
        {
        public:
            explicit GsmCodec (const CodecInfo& info)
                : frameLength (info.frameLength),
                  muting (info.sampleRate, info.frameLength)
            {
                jassert (frameLength == 160);
                coders.make ([this] { encoder = gsm_create(); decoder = gsm_create(); },
                             [this] { gsm_destroy (encoder); gsm_destroy (decoder); });
            }

            int encode (const int16_t* frame, uint8_t* packet) override
            {
                // libgsm takes a non-const pointer but only reads the samples.
                gsm_encode (encoder, const_cast<gsm_signal*> (frame), packet);
                return (int) sizeof (gsm_frame);
            }

            void decode (const uint8_t* packet, int, int16_t* frame) override
            {
                std::memcpy (lastGood, packet, sizeof (gsm_frame));
                hasGood = true;
                lostInARow = 0;
                muting.received();
                gsm_decode (decoder, lastGood, frame);
            }

            void conceal (int16_t* frame) override
            {
                if (! hasGood || muting.isSilent())
                {
                    std::fill (frame, frame + frameLength, (int16_t) 0);
                    return;
                }

                // The frame's 76 parameters: 8 LARs, then per 5 ms subframe the LTP lag,
                // LTP gain, grid position, block amplitude and 13 pulses.
                gsm_signal parameters[76];
                gsm_explode (decoder, lastGood, parameters);

                // Each step of the block amplitude code is about 0.75 dB; 4 steps per lost
                // frame reach zero from the largest code within the 16 frames of the muting.
                const auto drop = 4 * lostInARow;
                for (int subframe = 0; subframe < 4; ++subframe)
                {
                    auto& blockAmplitude = parameters[8 + 17 * subframe + 3];
                    blockAmplitude = (gsm_signal) std::max (0, blockAmplitude - drop);
                }

                gsm_byte substitute[sizeof (gsm_frame)];
                gsm_implode (decoder, parameters, substitute);
                gsm_decode (decoder, substitute, frame);
                ++lostInARow;
                muting.applyToRepeatedFrame (frame);
            }

            void reset() override
            {
                coders.restore();
                hasGood = false;
                lostInARow = 0;
                muting.received();
            }

            int getAlgorithmicDelay() const override { return 0; }

        private:
            const int frameLength;
            CoderArena coders;
            gsm encoder = nullptr;
            gsm decoder = nullptr;
            gsm_byte lastGood[sizeof (gsm_frame)] {};
            bool hasGood = false;
            int lostInARow = 0;
            SubstitutionMuting muting;
        };
    }

    std::unique_ptr<SpeechCodec> createGsmFullRate (const CodecInfo& info) { return std::make_unique<GsmCodec> (info); }
}
