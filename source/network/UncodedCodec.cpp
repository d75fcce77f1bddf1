// The call with no codec, for the talker's processing alone: a wire that carries the
// samples as they are, frame by frame, at the host's rate.

#include "CodecAdapters.h"

#include <algorithm>
#include <vector>

namespace network
{
    namespace
    {
        class UncodedCodec final : public SpeechCodec
        {
        public:
            explicit UncodedCodec (const CodecInfo& info)
                : carried ((size_t) info.frameLength)
            {
            }

            int encode (const int16_t* frame, uint8_t*) override
            {
                std::copy (frame, frame + carried.size(), carried.begin());
                return 0;
            }

            void decode (const uint8_t*, int, int16_t* frame) override
            {
                std::copy (carried.begin(), carried.end(), frame);
            }

            void conceal (int16_t* frame) override { decode (nullptr, 0, frame); }
            void reset() override {}
            int getAlgorithmicDelay() const override { return 0; }

        private:
            std::vector<int16_t> carried;
        };
    }

    std::unique_ptr<SpeechCodec> createUncoded (const CodecInfo& info) { return std::make_unique<UncodedCodec> (info); }
}
