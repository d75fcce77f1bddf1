// G.711 A-law and u-law from spandsp, with spandsp's concealment (G.711 Appendix I style).

#include "CodecAdapters.h"
#include "SpandspConcealment.h"

#include <stdint.h> // spandsp's headers use these types without including them
#include <spandsp/telephony.h>
#include <spandsp/bit_operations.h>
#include <spandsp/g711.h>

namespace network
{
    namespace
    {
        // Holds one spandsp encoder state and one decoder state for the chosen law. Every good
        // decoded frame is also passed to spandsp's concealment, so that lost frames can be filled
        // in from it.
        class G711Codec final : public SpeechCodec
        {
        public:
            // The states are made by g711_init here and released by g711_free in the destructor.
            G711Codec (const CodecInfo& info, int law)
                : mode (law),
                  frameLength (info.frameLength),
                  encoder (g711_init (nullptr, law)),
                  decoder (g711_init (nullptr, law))
            {
            }

            ~G711Codec() override
            {
                g711_free (encoder);
                g711_free (decoder);
            }

            int encode (const int16_t* frame, uint8_t* packet) override
            {
                // G.711 codes one byte per sample, so the result is frameLength bytes; for
                // example, 160 samples give 160 bytes.
                return g711_encode (encoder, packet, frame, frameLength);
            }

            void decode (const uint8_t* packet, int numBytes, int16_t* frame) override
            {
                g711_decode (decoder, frame, packet, numBytes);
                // Concealment has to see every good frame; otherwise fillIn would continue from
                // stale audio after a loss.
                concealment.received (frame, frameLength);
            }

            void conceal (int16_t* frame) override { concealment.fillIn (frame, frameLength); }

            // Sets up the existing states again in place, with the same law, instead of making new
            // ones.
            void reset() override
            {
                g711_init (encoder, mode);
                g711_init (decoder, mode);
                concealment.reset();
            }

            // Each sample is coded on its own, so there is no look-ahead.
            int getAlgorithmicDelay() const override { return 0; }

        private:
            const int mode;
            const int frameLength;
            g711_state_t* encoder;
            g711_state_t* decoder;
            SpandspConcealment concealment;
        };
    }

    std::unique_ptr<SpeechCodec> createG711ALaw (const CodecInfo& info) { return std::make_unique<G711Codec> (info, G711_ALAW); }
    std::unique_ptr<SpeechCodec> createG711ULaw (const CodecInfo& info) { return std::make_unique<G711Codec> (info, G711_ULAW); }
}
