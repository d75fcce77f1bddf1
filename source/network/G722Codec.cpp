// G.722 at 64 kbit/s from spandsp: the 16 kHz sub-band ADPCM of HD landlines, DECT (CAT-iq)
// and desk IP phones. spandsp has no concealment for it, so a lost packet is the last good
// one decoded again, fading to silence over successive losses, as handsets without the
// standard's appendix do. spandsp makes its states in memory it is given: a new call
// initialises them in place.

#include "CodecAdapters.h"
#include "PacketSubstitution.h"

#include <stdint.h> // spandsp's headers use these types without including them
#include <spandsp/telephony.h>
#include <spandsp/g722.h>

namespace network
{
    namespace
    {
        class G722Codec final : public SpeechCodec
        {
        public:
            explicit G722Codec (const CodecInfo& info)
                : bitRate (info.bitRate),
                  frameLength (info.frameLength),
                  encoder (g722_encode_init (nullptr, bitRate, 0)),
                  decoder (g722_decode_init (nullptr, bitRate, 0)),
                  substitution (info.sampleRate, info.frameLength)
            {
                jassert (info.sampleRate == 16000);
            }

            ~G722Codec() override
            {
                g722_encode_free (encoder);
                g722_decode_free (decoder);
            }

            int encode (const int16_t* frame, uint8_t* packet) override
            {
                return g722_encode (encoder, packet, frame, frameLength);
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
                g722_encode_init (encoder, bitRate, 0);
                g722_decode_init (decoder, bitRate, 0);
                substitution.reset();
            }

            // The QMF analysis and synthesis filters, 24 taps each at 16 kHz: 22 samples.
            int getAlgorithmicDelay() const override { return 22; }

        private:
            void decodeInto (const uint8_t* packet, int numBytes, int16_t* frame)
            {
                [[maybe_unused]] const auto decoded = g722_decode (decoder, frame, packet, numBytes);
                jassert (decoded == frameLength);
            }

            static constexpr size_t packetBytes = 160; // 20 ms at 64 kbit/s

            const int bitRate;
            const int frameLength;
            g722_encode_state_t* encoder;
            g722_decode_state_t* decoder;
            PacketSubstitution<packetBytes> substitution;
        };
    }

    std::unique_ptr<SpeechCodec> createG722 (const CodecInfo& info) { return std::make_unique<G722Codec> (info); }
}
