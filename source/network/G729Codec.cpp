// G.729A at 8 kbit/s with Annex B (voice activity detection, DTX and comfort noise) from
// bcg729: office VoIP trunks, call centres, international routes. Packets of 20 ms carry two
// 10 ms frames, as RTP sends them. With DTX a frame is speech (10 bytes), a description of the
// background (2 bytes) or nothing; the receiver tells which from the packet's timing, which
// here is a first byte carrying the two frames' lengths, so that a packet decodes the same
// whenever it arrives (behind a playout buffer, after later ones were coded). A lost packet is
// two erased frames, concealed by
// the decoder itself. The library fixes voice activity detection when it makes an encoder, so
// there is one of each; the coders live in a CoderArena, so that a new call starts them
// exactly as made.

#include "CodecAdapters.h"
#include "CoderArena.h"

extern "C"
{
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}

namespace network
{
    namespace
    {
        class G729Codec final : public SpeechCodec
        {
        public:
            explicit G729Codec ([[maybe_unused]] const CodecInfo& info)
            {
                jassert (info.sampleRate == 8000 && info.frameLength == framesPerPacket * samplesPerFrame);
                coders.make ([this]
                             {
                                 continuousEncoder = initBcg729EncoderChannel (0);
                                 discontinuousEncoder = initBcg729EncoderChannel (1);
                                 decoder = initBcg729DecoderChannel();
                             },
                             [this]
                             {
                                 closeBcg729EncoderChannel (continuousEncoder);
                                 closeBcg729EncoderChannel (discontinuousEncoder);
                                 closeBcg729DecoderChannel (decoder);
                             });
                encoder = continuousEncoder;
            }

            int encode (const int16_t* frame, uint8_t* packet) override
            {
                int bytes = 1;
                packet[0] = 0;

                for (int i = 0; i < framesPerPacket; ++i)
                {
                    uint8_t length = 0;
                    bcg729Encoder (encoder, frame + i * samplesPerFrame, packet + bytes, &length);
                    packet[0] = (uint8_t) (packet[0] | (length << (lengthBits * i)));
                    bytes += length;
                }

                return bytes;
            }

            void decode (const uint8_t* packet, int, int16_t* frame) override
            {
                const auto lengths = *packet++;

                for (int i = 0; i < framesPerPacket; ++i)
                {
                    // A frame not sent is an erased one to the decoder: after a description
                    // of the background it goes on making comfort noise. It gets no bytes,
                    // since the library parses whatever it is given, erased or not.
                    const auto length = (uint8_t) ((lengths >> (lengthBits * i)) & ((1 << lengthBits) - 1));
                    bcg729Decoder (decoder, length == 0 ? nullptr : packet, length, length == 0, length == sidBytes, 0,
                                   frame + i * samplesPerFrame);
                    packet += length;
                }
            }

            void conceal (int16_t* frame) override
            {
                for (int i = 0; i < framesPerPacket; ++i)
                    bcg729Decoder (decoder, nullptr, 0, 1, 0, 0, frame + i * samplesPerFrame);
            }

            void reset() override { coders.restore(); }

            void setDiscontinuousTransmission (bool on) override
            {
                encoder = on ? discontinuousEncoder : continuousEncoder;
            }

            // The 5 ms look-ahead of the linear prediction's window.
            int getAlgorithmicDelay() const override { return 40; }

        private:
            static constexpr int framesPerPacket = 2;
            static constexpr int samplesPerFrame = 80;
            static constexpr uint8_t sidBytes = 2;
            static constexpr int lengthBits = 4;   // a frame is at most 10 bytes

            CoderArena coders;
            bcg729EncoderChannelContextStruct* continuousEncoder = nullptr;
            bcg729EncoderChannelContextStruct* discontinuousEncoder = nullptr;
            bcg729EncoderChannelContextStruct* encoder = nullptr;
            bcg729DecoderChannelContextStruct* decoder = nullptr;
        };
    }

    std::unique_ptr<SpeechCodec> createG729 (const CodecInfo& info) { return std::make_unique<G729Codec> (info); }
}
