// LPC-10 (FS-1015) at 2400 bit/s from spandsp: the vocoder of secure and military voice
// lines, the "robot" voice. Frames of 22.5 ms, 54 bits each in 7 bytes. spandsp has no
// concealment for it, so a lost frame is the last good one decoded again, fading to silence
// over successive losses. spandsp makes its states in memory it is given: a new call
// initialises them in place.

#include "CodecAdapters.h"
#include "PacketSubstitution.h"

#include <stdint.h> // spandsp's headers use these types without including them
#include <spandsp/telephony.h>
#include <spandsp/lpc10.h>

namespace network
{
    namespace
    {
        class Lpc10Codec final : public SpeechCodec
        {
        public:
            explicit Lpc10Codec (const CodecInfo& info)
                : frameLength (info.frameLength),
                  encoder (lpc10_encode_init (nullptr, false)),
                  decoder (lpc10_decode_init (nullptr, false)),
                  substitution (info.sampleRate, info.frameLength)
            {
                jassert (info.sampleRate == 8000 && frameLength == LPC10_SAMPLES_PER_FRAME);
            }

            ~Lpc10Codec() override
            {
                lpc10_encode_free (encoder);
                lpc10_decode_free (decoder);
            }

            int encode (const int16_t* frame, uint8_t* packet) override
            {
                return lpc10_encode (encoder, packet, frame, frameLength);
            }

            void decode (const uint8_t* packet, int numBytes, int16_t* frame) override
            {
                decodeInto (substitution.received (packet, numBytes), numBytes, frame);
            }

            void conceal (int16_t* frame) override
            {
                substitution.conceal (frame, [this] (const uint8_t* packet, int numBytes, int16_t* out) { decodeInto (packet, numBytes, out); });
            }

            void reset() override
            {
                lpc10_encode_init (encoder, false);
                lpc10_decode_init (decoder, false);
                substitution.reset();
            }

            // A vocoder does not keep the waveform: this is where the decoded speech's envelope
            // lines up with the input's, measured on bursts of pulses and noise (the encoder
            // decides voicing and pitch over frames still to come, the decoder interpolates).
            int getAlgorithmicDelay() const override { return 880; }

        private:
            void decodeInto (const uint8_t* packet, int numBytes, int16_t* frame)
            {
                [[maybe_unused]] const auto decoded = lpc10_decode (decoder, frame, packet, numBytes);
                jassert (decoded == frameLength);
            }

            static constexpr size_t packetBytes = (LPC10_BITS_IN_COMPRESSED_FRAME + 7) / 8;

            const int frameLength;
            lpc10_encode_state_t* encoder;
            lpc10_decode_state_t* decoder;
            PacketSubstitution<packetBytes> substitution;
        };
    }

    std::unique_ptr<SpeechCodec> createLpc10 (const CodecInfo& info) { return std::make_unique<Lpc10Codec> (info); }
}
