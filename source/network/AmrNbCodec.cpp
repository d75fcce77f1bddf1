// AMR narrowband from opencore-amrnb, in the mode the table's bit rate names, with DTX on
// request: the library fixes DTX when it makes an encoder, so there is one of each. The
// coders live in a CoderArena, so that a new call starts them exactly as made.
// A lost packet reaches the decoder as a frame marked bad, so the codec's own error
// concealment substitutes and mutes.
// Whatever its prototype says, the encoder filters the frame it is given in place: it
// codes a copy, so the caller's samples stay as they were.

#include "CodecAdapters.h"
#include "CoderArena.h"

#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>

#include <algorithm>
#include <array>

namespace network
{
    namespace
    {
        Mode modeForBitRate (int bitRate)
        {
            switch (bitRate)
            {
                case 4750:  return MR475;
                case 5150:  return MR515;
                case 5900:  return MR59;
                case 6700:  return MR67;
                case 7400:  return MR74;
                case 7950:  return MR795;
                case 10200: return MR102;
                default:    jassert (bitRate == 12200); return MR122;
            }
        }

        class AmrNbCodec final : public SpeechCodec
        {
        public:
            explicit AmrNbCodec (const CodecInfo& info)
                : mode (modeForBitRate (info.bitRate))
            {
                jassert (info.sampleRate == 8000 && info.frameLength == 160);
                coders.make ([this]
                             {
                                 continuousEncoder = Encoder_Interface_init (0);
                                 discontinuousEncoder = Encoder_Interface_init (1);
                                 decoder = Decoder_Interface_init();
                             },
                             [this]
                             {
                                 Encoder_Interface_exit (continuousEncoder);
                                 Encoder_Interface_exit (discontinuousEncoder);
                                 Decoder_Interface_exit (decoder);
                             });
                encoder = continuousEncoder;
            }

            int encode (const int16_t* frame, uint8_t* packet) override
            {
                std::copy (frame, frame + speech.size(), speech.begin());
                return Encoder_Interface_Encode (encoder, mode, speech.data(), packet, 0);
            }

            void decode (const uint8_t* packet, int, int16_t* frame) override
            {
                Decoder_Interface_Decode (decoder, packet, frame, 0);
            }

            void conceal (int16_t* frame) override
            {
                Decoder_Interface_Decode (decoder, noData, frame, 1);
            }

            void reset() override { coders.restore(); }

            int getAlgorithmicDelay() const override { return 40; } // the 5 ms look-ahead

            void setDiscontinuousTransmission (bool on) override
            {
                encoder = on ? discontinuousEncoder : continuousEncoder;
            }

        private:
            // The storage format's header for a frame that carries nothing (frame type 15).
            static constexpr unsigned char noData[1] = { 15 << 3 | 1 << 2 };

            const Mode mode;
            CoderArena coders;
            void* continuousEncoder = nullptr;
            void* discontinuousEncoder = nullptr;
            void* encoder = nullptr;
            void* decoder = nullptr;
            std::array<int16_t, 160> speech {};
        };
    }

    std::unique_ptr<SpeechCodec> createAmrNarrowband (const CodecInfo& info) { return std::make_unique<AmrNbCodec> (info); }
}
