// Codec 2 at 1200 bit/s from libcodec2, the low-rate vocoder of amateur digital voice.
// The library has no concealment, so a lost frame is the last good one decoded again,
// fading to silence over successive losses.

#include "NetworkCodecs.h"
#include "SubstitutionMuting.h"

#include <codec2/codec2.h>

#include <algorithm>
#include <cstring>

namespace network
{
    namespace
    {
        class Codec2Codec final : public SpeechCodec
        {
        public:
            explicit Codec2Codec (const CodecInfo& info)
                : frameLength (info.frameLength),
                  encoder (codec2_create (CODEC2_MODE_1200)),
                  decoder (codec2_create (CODEC2_MODE_1200)),
                  packetBytes (codec2_bytes_per_frame (encoder)),
                  muting (info.sampleRate, info.frameLength)
            {
                jassert (codec2_samples_per_frame (encoder) == frameLength);
                jassert (packetBytes <= (int) sizeof (lastGood));
            }

            ~Codec2Codec() override
            {
                codec2_destroy (encoder);
                codec2_destroy (decoder);
            }

            int encode (const int16_t* frame, uint8_t* packet) override
            {
                // codec2 takes a non-const pointer but only reads the samples.
                codec2_encode (encoder, packet, const_cast<short*> (frame));
                return packetBytes;
            }

            void decode (const uint8_t* packet, int, int16_t* frame) override
            {
                std::memcpy (lastGood, packet, (size_t) packetBytes);
                hasGood = true;
                muting.received();
                codec2_decode (decoder, frame, lastGood);
            }

            void conceal (int16_t* frame) override
            {
                if (! hasGood || muting.isSilent())
                {
                    std::fill (frame, frame + frameLength, (int16_t) 0);
                    return;
                }

                codec2_decode (decoder, frame, lastGood);
                muting.applyToRepeatedFrame (frame);
            }

            void reset() override
            {
                // libcodec2 offers no reset without a new allocation; the coder carries on
                // from its last state, which it forgets within a few frames.
                hasGood = false;
                muting.received();
            }

            // A vocoder does not keep the waveform: this is where the decoded speech's
            // envelope lines up with the input's, 160 samples for the analysis window's
            // centre and 40 for the synthesis overlap.
            int getAlgorithmicDelay() const override { return 200; }

        private:
            const int frameLength;
            CODEC2* encoder;
            CODEC2* decoder;
            const int packetBytes;
            uint8_t lastGood[16] {};
            bool hasGood = false;
            SubstitutionMuting muting;
        };
    }

    std::unique_ptr<SpeechCodec> createCodec2 (const CodecInfo& info) { return std::make_unique<Codec2Codec> (info); }
}
