// Codec 2 at 1200 bit/s from libcodec2, the low-rate vocoder of amateur digital voice.
// The library has no concealment, so a lost frame is the last good one decoded again,
// fading to silence over successive losses.
//
// The decoder draws random phases for unvoiced speech from codec2_rand(), whose seed in
// Debian's libcodec2 is one variable for the whole process: every decoder would disturb
// the others and race with them on other threads. The library calls it through its PLT,
// so the definition below takes its place, drawing the same sequence from each coder's
// own seed. Only a process that loaded libcodec2 before this binary, binding it to its
// own generator, keeps the shared seed.
// The coders live in a CoderArena, so that a new call starts them exactly as made: Debian has
// no static libcodec2, so the library's own allocator calls are pointed at the arena's.

#include "CodecAdapters.h"
#include "CoderArena.h"
#include "SharedLibraryAllocator.h"
#include "PacketSubstitution.h"

#include <codec2/codec2.h>

#include <cstdint>

namespace
{
    // Where the library's own seed starts, so a new coder decodes as in a new process.
    constexpr uint64_t firstSeed = 1;

    // Calls from outside a coder of ours, such as another plug-in's, draw from the thread's
    // own seed. Initial-exec, so a new thread's first draw allocates nothing.
    thread_local uint64_t threadSeed __attribute__ ((tls_model ("initial-exec"))) = firstSeed;
    thread_local uint64_t* seedInUse __attribute__ ((tls_model ("initial-exec"))) = nullptr;

    // Points this thread's draws at one coder's seed while it decodes.
    class ScopedSeed
    {
    public:
        explicit ScopedSeed (uint64_t& seed) noexcept  { seedInUse = &seed; }
        ~ScopedSeed() { seedInUse = nullptr; }

        ScopedSeed (const ScopedSeed&) = delete;
        ScopedSeed& operator= (const ScopedSeed&) = delete;
    };
}

extern "C" __attribute__ ((visibility ("default"))) int codec2_rand();

// The library's own generator, step for step.
extern "C" int codec2_rand()
{
    auto& seed = seedInUse != nullptr ? *seedInUse : threadSeed;
    seed = seed * 1103515245u + 12345u;
    return (int) ((seed / 65536) % 32768);
}

namespace network
{
    namespace
    {
        class Codec2Codec final : public SpeechCodec
        {
        public:
            explicit Codec2Codec (const CodecInfo& info)
                : substitution (info.sampleRate, info.frameLength)
            {
                [[maybe_unused]] const auto inArena = useCoderArenaInLibraryOf (reinterpret_cast<const void*> (&codec2_create));
                jassert (inArena);
                coders.make ([this] { encoder = codec2_create (CODEC2_MODE_1200); decoder = codec2_create (CODEC2_MODE_1200); },
                             [this] { codec2_destroy (encoder); codec2_destroy (decoder); });
                packetBytes = codec2_bytes_per_frame (encoder);
                jassert (codec2_samples_per_frame (encoder) == info.frameLength);
                jassert (packetBytes <= (int) keptPacketBytes);
            }

            int encode (const int16_t* frame, uint8_t* packet) override
            {
                // codec2 takes a non-const pointer but only reads the samples.
                codec2_encode (encoder, packet, const_cast<short*> (frame));
                return packetBytes;
            }

            void decode (const uint8_t* packet, int numBytes, int16_t* frame) override
            {
                decodeInto (substitution.received (packet, numBytes), frame);
            }

            void conceal (int16_t* frame) override
            {
                substitution.conceal (frame, [this] (const uint8_t* packet, int, int16_t* out) { decodeInto (packet, out); });
            }

            void reset() override
            {
                // Its random phases start again as a new coder's do.
                coders.restore();
                seed = firstSeed;
                substitution.reset();
            }

            // A vocoder does not keep the waveform: this is where the decoded speech's
            // envelope lines up with the input's, 160 samples for the analysis window's
            // centre and 40 for the synthesis overlap.
            int getAlgorithmicDelay() const override { return 200; }

        private:
            void decodeInto (const uint8_t* packet, int16_t* frame)
            {
                const ScopedSeed draws (seed);
                codec2_decode (decoder, frame, packet);
            }

            static constexpr size_t keptPacketBytes = 16; // 1200 bit/s packs a frame in 6

            CoderArena coders;
            CODEC2* encoder = nullptr;
            CODEC2* decoder = nullptr;
            int packetBytes = 0;
            uint64_t seed = firstSeed;
            PacketSubstitution<keptPacketBytes> substitution;
        };
    }

    std::unique_ptr<SpeechCodec> createCodec2 (const CodecInfo& info) { return std::make_unique<Codec2Codec> (info); }
}
