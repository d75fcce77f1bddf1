// mSBC, the wideband codec of Bluetooth hands-free calls, from libsbc. The library has no
// concealment, so a lost frame is the last good one decoded again, fading to silence over
// successive losses.

#include "CodecAdapters.h"
#include "PacketSubstitution.h"

#include <sbc/sbc.h>

#include <malloc.h>

#include <cstring>
#include <vector>

namespace network
{
    namespace
    {
        // What a block from malloc holds, which only the C library knows.
        size_t allocatedSize (void* block)
        {
           #if JUCE_WINDOWS
            return _msize (block);
           #else
            return malloc_usable_size (block);
           #endif
        }

        class MsbcCodec final : public SpeechCodec
        {
        public:
            explicit MsbcCodec (const CodecInfo& info)
                : frameLength (info.frameLength),
                  substitution (info.sampleRate, info.frameLength)
            {
                sbc_init_msbc (&encoder, 0);
                sbc_init_msbc (&decoder, 0);
                encoder.endian = decoder.endian = SBC_LE;
                jassert ((int) sbc_get_codesize (&encoder) == frameLength * 2);
                jassert (sbc_get_frame_length (&encoder) <= packetBytes);
                newEncoder = PrivateState::of (encoder);
                newDecoder = PrivateState::of (decoder);
            }

            ~MsbcCodec() override
            {
                sbc_finish (&encoder);
                sbc_finish (&decoder);
            }

            int encode (const int16_t* frame, uint8_t* packet) override
            {
                ssize_t written = 0;
                sbc_encode (&encoder, frame, (size_t) frameLength * 2, packet, maxPacketBytes, &written);
                return (int) written;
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
                // libsbc's sbc_reinit_msbc leaves the coders unable to code, and new ones would
                // allocate: the state each coder had when new is copied back instead.
                newEncoder.restoreInto (encoder);
                newDecoder.restoreInto (decoder);
                substitution.reset();
            }

            // The delay of SBC's eight-band analysis and synthesis filter banks.
            int getAlgorithmicDelay() const override { return 73; }

        private:
            void decodeInto (const uint8_t* packet, int numBytes, int16_t* frame)
            {
                size_t written = 0;
                sbc_decode (&decoder, packet, (size_t) numBytes, frame, (size_t) frameLength * 2, &written);
                jassert ((int) written == frameLength * 2);
            }

            // A coder's whole state is its sbc_t and the one block libsbc allocates for it, whose
            // size only the allocator knows; copied while new, it makes the coder new again.
            struct PrivateState
            {
                static PrivateState of (const sbc_t& coder)
                {
                    PrivateState state { coder, {} };
                    const auto* block = static_cast<const uint8_t*> (coder.priv_alloc_base);
                    state.block.assign (block, block + allocatedSize (coder.priv_alloc_base));
                    return state;
                }

                void restoreInto (sbc_t& coder) const noexcept
                {
                    jassert (coder.priv_alloc_base == fields.priv_alloc_base);
                    coder = fields;
                    std::memcpy (coder.priv_alloc_base, block.data(), block.size());
                }

                sbc_t fields;
                std::vector<uint8_t> block;
            };

            static constexpr size_t packetBytes = 64;

            const int frameLength;
            sbc_t encoder {};
            sbc_t decoder {};
            PrivateState newEncoder, newDecoder;
            PacketSubstitution<packetBytes> substitution;
        };
    }

    std::unique_ptr<SpeechCodec> createMsbc (const CodecInfo& info) { return std::make_unique<MsbcCodec> (info); }
}
