// LC3 from liblc3, as LE Audio carries a call to earbuds and hearing aids: 16 kHz, 10 ms
// frames of 40 bytes (32 kbit/s), with the decoder's own concealment. The coders live in
// memory given to the library, so a new call sets them up again in place, without the heap.

#include "CodecAdapters.h"

#include <lc3.h>

#include <cstring>
#include <vector>

namespace network
{
    namespace
    {
        constexpr int frameMicroseconds = 10000;

        class Lc3Codec final : public SpeechCodec
        {
        public:
            explicit Lc3Codec (const CodecInfo& info)
                : sampleRate (info.sampleRate),
                  frameBytes (lc3_frame_bytes (frameMicroseconds, info.bitRate)),
                  encoderMemory (wordsFor (lc3_encoder_size (frameMicroseconds, sampleRate))),
                  decoderMemory (wordsFor (lc3_decoder_size (frameMicroseconds, sampleRate)))
            {
                jassert (lc3_frame_samples (frameMicroseconds, sampleRate) == info.frameLength);
                reset();
            }

            int encode (const int16_t* frame, uint8_t* packet) override
            {
                lc3_encode (encoder, LC3_PCM_FORMAT_S16, frame, 1, frameBytes, packet);
                return frameBytes;
            }

            void decode (const uint8_t* packet, int numBytes, int16_t* frame) override
            {
                lc3_decode (decoder, packet, numBytes, LC3_PCM_FORMAT_S16, frame, 1);
            }

            void conceal (int16_t* frame) override
            {
                lc3_decode (decoder, nullptr, 0, LC3_PCM_FORMAT_S16, frame, 1);
            }

            void reset() override
            {
                // Cleared first, so that nothing of the last call survives what setting up skips.
                std::memset (encoderMemory.data(), 0, encoderMemory.size() * sizeof (Word));
                std::memset (decoderMemory.data(), 0, decoderMemory.size() * sizeof (Word));
                encoder = lc3_setup_encoder (frameMicroseconds, sampleRate, 0, encoderMemory.data());
                decoder = lc3_setup_decoder (frameMicroseconds, sampleRate, 0, decoderMemory.data());
            }

            int getAlgorithmicDelay() const override { return lc3_delay_samples (frameMicroseconds, sampleRate); }

        private:
            // The library wants its memory aligned to a pointer.
            using Word = void*;

            static std::vector<Word> wordsFor (unsigned bytes) { return std::vector<Word> ((bytes + sizeof (Word) - 1) / sizeof (Word)); }

            const int sampleRate;
            const int frameBytes;
            std::vector<Word> encoderMemory, decoderMemory;
            lc3_encoder_t encoder = nullptr;
            lc3_decoder_t decoder = nullptr;
        };
    }

    std::unique_ptr<SpeechCodec> createLc3 (const CodecInfo& info) { return std::make_unique<Lc3Codec> (info); }
}
