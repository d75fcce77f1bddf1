// Opus from libopus, VoIP application at the table's bit rate; lost packets go through
// the decoder's own concealment. With DTX the encoder sends a packet of a byte or two in
// pauses, which a receiver takes as none: the decoder conceals them as comfort noise.

#include "CodecAdapters.h"

#include <opus.h>

namespace network
{
    namespace
    {
        class OpusCodec final : public SpeechCodec
        {
        public:
            // Mono encoder and decoder at the codec's sample rate. Creation errors are only
            // checked by debug assertions.
            explicit OpusCodec (const CodecInfo& info)
                : frameLength (info.frameLength)
            {
                int error = OPUS_OK;
                encoder = opus_encoder_create (info.sampleRate, 1, OPUS_APPLICATION_VOIP, &error);
                jassert (error == OPUS_OK);
                decoder = opus_decoder_create (info.sampleRate, 1, &error);
                jassert (error == OPUS_OK);

                opus_encoder_ctl (encoder, OPUS_SET_BITRATE (info.bitRate));
                // The look-ahead is read after the bit rate is set, and is what
                // `getAlgorithmicDelay` reports.
                opus_encoder_ctl (encoder, OPUS_GET_LOOKAHEAD (&lookAhead));
            }

            ~OpusCodec() override
            {
                opus_encoder_destroy (encoder);
                opus_decoder_destroy (decoder);
            }

            int encode (const int16_t* frame, uint8_t* packet) override
            {
                // Encodes exactly `frameLength` samples into at most `maxPacketBytes` bytes; the
                // returned count is the packet's length.
                const auto bytes = opus_encode (encoder, frame, frameLength, packet, maxPacketBytes);
                jassert (bytes > 0);
                return bytes;
            }

            void decode (const uint8_t* packet, int numBytes, int16_t* frame) override
            {
                // The last argument, 0, asks for no forward error correction: the packet is
                // decoded as itself.
                [[maybe_unused]] const auto decoded = opus_decode (decoder, packet, numBytes, frame, frameLength, 0);
                jassert (decoded == frameLength);
            }

            void conceal (int16_t* frame) override
            {
                // A null packet makes libopus conceal a lost frame from its own decoder state, so
                // it needs the frames decoded before it.
                [[maybe_unused]] const auto decoded = opus_decode (decoder, nullptr, 0, frame, frameLength, 0);
                jassert (decoded == frameLength);
            }

            void reset() override
            {
                // Clears both states, so neither prediction nor concealment carries anything over
                // from earlier audio.
                opus_encoder_ctl (encoder, OPUS_RESET_STATE);
                opus_decoder_ctl (decoder, OPUS_RESET_STATE);
            }

            int getAlgorithmicDelay() const override { return lookAhead; }

            void setDiscontinuousTransmission (bool on) override
            {
                // DTX is an encoder-only setting; the decoder needs no change to conceal the
                // near-empty packets.
                opus_encoder_ctl (encoder, OPUS_SET_DTX (on ? 1 : 0));
            }

        private:
            const int frameLength;
            OpusEncoder* encoder = nullptr;
            OpusDecoder* decoder = nullptr;
            opus_int32 lookAhead = 0;
        };
    }

    std::unique_ptr<SpeechCodec> createOpus (const CodecInfo& info) { return std::make_unique<OpusCodec> (info); }
}
