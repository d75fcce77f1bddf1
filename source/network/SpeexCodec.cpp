// Speex wideband from libspeex: early internet calls and games' voice chat. Variable bit rate
// at quality 8, with the decoder's perceptual enhancement and concealment. With DTX the
// encoder sends nothing in pauses, and the decoder fills them as the library does for a
// frame not sent. The library fixes DTX in the encoder it is set on, which a new call would
// undo, so there is one encoder of each; the coders live in a CoderArena, so that a new call
// starts them exactly as made.

#include "CodecAdapters.h"
#include "CoderArena.h"

#include <speex/speex.h>

namespace network
{
    namespace
    {
        class SpeexCodec final : public SpeechCodec
        {
        public:
            explicit SpeexCodec (const CodecInfo& info)
                : frameLength (info.frameLength)
            {
                coders.make ([this]
                             {
                                 continuousEncoder = makeEncoder (false);
                                 discontinuousEncoder = makeEncoder (true);
                                 decoder = speex_decoder_init (&speex_wb_mode);
                             },
                             [this]
                             {
                                 speex_encoder_destroy (continuousEncoder);
                                 speex_encoder_destroy (discontinuousEncoder);
                                 speex_decoder_destroy (decoder);
                             });
                encoder = continuousEncoder;

                int samples = 0;
                speex_encoder_ctl (encoder, SPEEX_GET_FRAME_SIZE, &samples);
                jassert (info.sampleRate == 16000 && samples == frameLength);
                // The encoder's look-ahead, and the decoder's own delay after it.
                int decoderDelay = 0;
                speex_encoder_ctl (encoder, SPEEX_GET_LOOKAHEAD, &delay);
                speex_decoder_ctl (decoder, SPEEX_GET_LOOKAHEAD, &decoderDelay);
                delay += decoderDelay;

                // The bits live in our own buffers, so coding never allocates.
                speex_bits_init_buffer (&encoderBits, encoderBuffer, sizeof (encoderBuffer));
                speex_bits_init_buffer (&decoderBits, decoderBuffer, sizeof (decoderBuffer));
            }

            int encode (const int16_t* frame, uint8_t* packet) override
            {
                speex_bits_reset (&encoderBits);

                if (speex_encode_int (encoder, const_cast<spx_int16_t*> (frame), &encoderBits) == 0)
                    return 0; // a pause, not sent

                return speex_bits_write (&encoderBits, reinterpret_cast<char*> (packet), maxPacketBytes);
            }

            void decode (const uint8_t* packet, int numBytes, int16_t* frame) override
            {
                if (numBytes == 0)
                {
                    conceal (frame);
                    return;
                }

                speex_bits_read_from (&decoderBits, reinterpret_cast<const char*> (packet), numBytes);
                speex_decode_int (decoder, &decoderBits, frame);
            }

            void conceal (int16_t* frame) override { speex_decode_int (decoder, nullptr, frame); }

            void reset() override { coders.restore(); }

            void setDiscontinuousTransmission (bool on) override
            {
                encoder = on ? discontinuousEncoder : continuousEncoder;
            }

            int getAlgorithmicDelay() const override { return delay; }

        private:
            static void* makeEncoder (bool discontinuous)
            {
                auto* state = speex_encoder_init (&speex_wb_mode);
                int on = 1, dtx = discontinuous ? 1 : 0;
                float quality = 8.0f; // the variable rate's quality is a float
                speex_encoder_ctl (state, SPEEX_SET_VBR, &on);
                speex_encoder_ctl (state, SPEEX_SET_VBR_QUALITY, &quality);
                speex_encoder_ctl (state, SPEEX_SET_DTX, &dtx);
                return state;
            }

            const int frameLength;
            CoderArena coders;
            void* continuousEncoder = nullptr;
            void* discontinuousEncoder = nullptr;
            void* encoder = nullptr;
            void* decoder = nullptr;
            int delay = 0;
            SpeexBits encoderBits {}, decoderBits {};
            char encoderBuffer[maxPacketBytes] {};
            char decoderBuffer[maxPacketBytes] {};
        };
    }

    std::unique_ptr<SpeechCodec> createSpeexWideband (const CodecInfo& info) { return std::make_unique<SpeexCodec> (info); }
}
