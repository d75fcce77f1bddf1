// mSBC on Windows, from FFmpeg's SBC coder (FfmpegSbc.h), which gives the samples libsbc gives
// on Linux. FFmpeg's decoder has no concealment either: a lost frame is the last good one
// decoded again, fading to silence over successive losses, as MsbcCodec.cpp does.

#include "../CodecAdapters.h"
#include "../PacketSubstitution.h"
#include "FfmpegSbc.h"

namespace network
{
    namespace
    {
        class MsbcCodec final : public SpeechCodec
        {
        public:
            explicit MsbcCodec (const CodecInfo& info)
                : encoder (murmuline_msbc_encoder_size()),
                  decoder (murmuline_msbc_decoder_size()),
                  substitution (info.sampleRate, info.frameLength)
            {
                jassert (info.frameLength == frameLength);
                reset();
            }

            int encode (const int16_t* frame, uint8_t* packet) override
            {
                return murmuline_msbc_encode (encoder.getData(), frame, packet);
            }

            void decode (const uint8_t* packet, int numBytes, int16_t* frame) override
            {
                decodeInto (substitution.received (packet, numBytes), numBytes, frame);
            }

            void conceal (int16_t* frame) override
            {
                substitution.conceal (frame, [this] (const uint8_t* packet, int numBytes, int16_t* out) { decodeInto (packet, numBytes, out); });
            }

            // A coder's state is plain memory that its init makes new, allocating nothing.
            void reset() override
            {
                [[maybe_unused]] const auto madeEncoder = murmuline_msbc_encoder_init (encoder.getData());
                [[maybe_unused]] const auto madeDecoder = murmuline_msbc_decoder_init (decoder.getData());
                jassert (madeEncoder == 0 && madeDecoder == 0);
                substitution.reset();
            }

            // The delay of SBC's eight-band analysis and synthesis filter banks.
            int getAlgorithmicDelay() const override { return 73; }

        private:
            void decodeInto (const uint8_t* packet, int numBytes, int16_t* frame)
            {
                if (murmuline_msbc_decode (decoder.getData(), packet, numBytes, frame) != 0)
                    std::fill (frame, frame + frameLength, (int16_t) 0);
            }

            static constexpr int frameLength = 120;
            static constexpr size_t packetBytes = 64;

            juce::HeapBlock<char> encoder, decoder;
            PacketSubstitution<packetBytes> substitution;
        };
    }

    std::unique_ptr<SpeechCodec> createMsbc (const CodecInfo& info) { return std::make_unique<MsbcCodec> (info); }
}
