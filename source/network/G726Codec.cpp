// G.726 at 32 kbit/s from spandsp: the ADPCM of classic DECT cordless phones and older
// trunks, 8 kHz, its 4-bit codes packed two to a byte. Losses are concealed by spandsp's
// packet loss concealment, as for G.711. spandsp makes its states in memory it is given: a
// new call initialises them in place.

#include "CodecAdapters.h"
#include "SpandspConcealment.h"

#include <stdint.h> // spandsp's headers use these types without including them
#include <spandsp/telephony.h>
#include <spandsp/bitstream.h>
#include <spandsp/g726.h>

namespace network
{
    namespace
    {
        class G726Codec final : public SpeechCodec
        {
        public:
            explicit G726Codec (const CodecInfo& info)
                : bitRate (info.bitRate),
                  frameLength (info.frameLength),
                  encoder (g726_init (nullptr, bitRate, G726_ENCODING_LINEAR, G726_PACKING_LEFT)),
                  decoder (g726_init (nullptr, bitRate, G726_ENCODING_LINEAR, G726_PACKING_LEFT))
            {
                jassert (info.sampleRate == 8000);
            }

            ~G726Codec() override
            {
                g726_free (encoder);
                g726_free (decoder);
            }

            int encode (const int16_t* frame, uint8_t* packet) override
            {
                return g726_encode (encoder, packet, frame, frameLength);
            }

            void decode (const uint8_t* packet, int numBytes, int16_t* frame) override
            {
                [[maybe_unused]] const auto decoded = g726_decode (decoder, frame, packet, numBytes);
                jassert (decoded == frameLength);
                concealment.received (frame, frameLength);
            }

            void conceal (int16_t* frame) override { concealment.fillIn (frame, frameLength); }

            void reset() override
            {
                g726_init (encoder, bitRate, G726_ENCODING_LINEAR, G726_PACKING_LEFT);
                g726_init (decoder, bitRate, G726_ENCODING_LINEAR, G726_PACKING_LEFT);
                concealment.reset();
            }

            int getAlgorithmicDelay() const override { return 0; }

        private:
            const int bitRate;
            const int frameLength;
            g726_state_t* encoder;
            g726_state_t* decoder;
            SpandspConcealment concealment;
        };
    }

    std::unique_ptr<SpeechCodec> createG726 (const CodecInfo& info) { return std::make_unique<G726Codec> (info); }
}
