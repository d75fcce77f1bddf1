// AMR wideband: vo-amrwbenc encodes, opencore-amrwb decodes, at 12.65 kbit/s, with DTX on
// request. The coders live in a CoderArena, so that a new call starts them exactly as made.
// A lost packet reaches the decoder as a frame marked bad, so the codec's own error
// concealment substitutes and mutes.

#include "CodecAdapters.h"
#include "CoderArena.h"

#include <opencore-amrwb/dec_if.h>
#include <vo-amrwbenc/enc_if.h>

namespace network
{
    namespace
    {
        int modeForBitRate (int bitRate)
        {
            static constexpr int rates[] = { 6600, 8850, 12650, 14250, 15850, 18250, 19850, 23050, 23850 };
            for (int mode = 0; mode < (int) std::size (rates); ++mode)
                if (rates[mode] == bitRate)
                    return mode;

            jassertfalse;
            return 2;
        }

        class AmrWbCodec final : public SpeechCodec
        {
        public:
            explicit AmrWbCodec (const CodecInfo& info)
                : mode (modeForBitRate (info.bitRate))
            {
                jassert (info.sampleRate == 16000 && info.frameLength == 320);
                coders.make ([this] { encoder = E_IF_init(); decoder = D_IF_init(); },
                             [this] { E_IF_exit (encoder); D_IF_exit (decoder); });
            }

            int encode (const int16_t* frame, uint8_t* packet) override
            {
                return E_IF_encode (encoder, mode, frame, packet, dtx ? 1 : 0);
            }

            void decode (const uint8_t* packet, int, int16_t* frame) override
            {
                D_IF_decode (decoder, packet, frame, _good_frame);
            }

            void conceal (int16_t* frame) override
            {
                D_IF_decode (decoder, noData, frame, badFrame);
            }

            void reset() override { coders.restore(); }

            // The 5 ms look-ahead and the 0.9375 ms of the codec's 12.8 kHz resampling.
            int getAlgorithmicDelay() const override { return 95; }

            void setDiscontinuousTransmission (bool on) override { dtx = on; }

        private:
            static constexpr int badFrame = 1;
            static constexpr unsigned char noData[1] = { 15 << 3 | 1 << 2 };

            const int mode;
            CoderArena coders;
            void* encoder = nullptr;
            void* decoder = nullptr;
            bool dtx = false;
        };
    }

    std::unique_ptr<SpeechCodec> createAmrWideband (const CodecInfo& info) { return std::make_unique<AmrWbCodec> (info); }
}
