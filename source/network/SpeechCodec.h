#pragma once

#include <cstdint>
#include <memory>

namespace network
{
    struct CodecInfo;

    // One channel's speech codec: an encoder and its decoder, frame by frame, at the
    // codec's own rate and on 16-bit samples, as the libraries take them.
    // Every method may run on the audio thread: none allocates or locks.
    class SpeechCodec
    {
    public:
        // Room for the largest packet any of the codecs makes from one frame.
        static constexpr int maxPacketBytes = 1500;

        virtual ~SpeechCodec() = default;

        // Codes one frame of the codec's frame length; returns the packet's size in bytes.
        virtual int encode (const int16_t* frame, uint8_t* packet) = 0;

        // Decodes one received packet into one frame. A packet decodes alike whenever it
        // arrives: behind a playout buffer, later packets have been coded by then.
        virtual void decode (const uint8_t* packet, int numBytes, int16_t* frame) = 0;

        // Fills in one frame whose packet was lost, by the codec's own concealment or its
        // standard's substitution and muting.
        virtual void conceal (int16_t* frame) = 0;

        // Back to the state of a new call, as far as the library allows without allocating.
        virtual void reset() = 0;

        // For the codecs whose table row has DTX: in pauses the encoder stops sending speech
        // and sends only rare descriptions of the background, from which the decoder makes
        // comfort noise. Set before a call starts; the others ignore it.
        virtual void setDiscontinuousTransmission (bool) {}

        // How far the decoded speech lags the coded speech, in samples at the codec's rate.
        virtual int getAlgorithmicDelay() const = 0;
    };

    using CodecFactory = std::unique_ptr<SpeechCodec> (*) (const CodecInfo&);
}
