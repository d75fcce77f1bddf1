// Windows builds without sbc (scripts/windows.sh could not fetch its source): the mSBC row
// carries its frames as plain 16-bit samples, uncoded, with everything else of the real codec
// kept: its rate and frame, the delay of its filter banks (so the latency a session reports
// is the one it reports on Linux), and its concealment of lost and late packets. A stand-in
// until sbc can be built, said so in the README.

#include "../CodecAdapters.h"
#include "../PacketSubstitution.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace network
{
    namespace
    {
        class MsbcStandIn final : public SpeechCodec
        {
        public:
            explicit MsbcStandIn (const CodecInfo& info)
                : frameLength (info.frameLength),
                  delayed ((size_t) info.frameLength),
                  substitution (info.sampleRate, info.frameLength)
            {
                jassert (frameLength * 2 <= (int) packetBytes && frameLength >= filterBankDelay);
            }

            // The frame, later by the filter banks' delay, as the packet's samples.
            int encode (const int16_t* frame, uint8_t* packet) override
            {
                std::copy (held.begin(), held.end(), delayed.begin());
                std::copy (frame, frame + frameLength - filterBankDelay, delayed.begin() + filterBankDelay);
                std::copy (frame + frameLength - filterBankDelay, frame + frameLength, held.begin());
                std::memcpy (packet, delayed.data(), (size_t) frameLength * 2);
                return frameLength * 2;
            }

            void decode (const uint8_t* packet, int numBytes, int16_t* frame) override
            {
                samplesOf (substitution.received (packet, numBytes), numBytes, frame);
            }

            void conceal (int16_t* frame) override
            {
                substitution.conceal (frame, [this] (const uint8_t* packet, int numBytes, int16_t* out) { samplesOf (packet, numBytes, out); });
            }

            void reset() override
            {
                held.fill (0);
                substitution.reset();
            }

            int getAlgorithmicDelay() const override { return filterBankDelay; }

        private:
            void samplesOf (const uint8_t* packet, int numBytes, int16_t* frame) const noexcept
            {
                jassert (numBytes == frameLength * 2);
                std::memcpy (frame, packet, (size_t) juce::jmin (numBytes, frameLength * 2));
            }

            // SBC's eight-band analysis and synthesis filter banks, as MsbcCodec.cpp has it.
            static constexpr int filterBankDelay = 73;
            static constexpr size_t packetBytes = 240;

            const int frameLength;
            std::array<int16_t, filterBankDelay> held {};
            std::vector<int16_t> delayed;
            PacketSubstitution<packetBytes> substitution;
        };
    }

    std::unique_ptr<SpeechCodec> createMsbc (const CodecInfo& info) { return std::make_unique<MsbcStandIn> (info); }
}
