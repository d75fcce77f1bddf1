// The network stage against the codec libraries themselves: identity at the codecs' own
// rates, band limits and latency at host rates, losses, and calls that restart.

#include "NetworkTestSignals.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <codec2/codec2.h>
#include <gsm.h>
#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>
#include <opencore-amrwb/dec_if.h>
#include <opus.h>
#include <sbc/sbc.h>
#include <vo-amrwbenc/enc_if.h>
#include <stdint.h>
#include <spandsp/telephony.h>
#include <spandsp/bit_operations.h>
#include <spandsp/g711.h>
#include <spandsp/bitstream.h>
#include <spandsp/g722.h>
#include <spandsp/g726.h>
#include <spandsp/lpc10.h>
#include <speex/speex.h>
#include <lc3.h>
// The bcg729 headers get C linkage here so that their declarations, seen from this C++ file, name
// the library's unmangled symbols.
extern "C"
{
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}

#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <iomanip>
#include <iostream>
#include <thread>

using network::NetworkStage;
namespace CodecTable = network::CodecTable;
using namespace networktest;

namespace
{
    // Each library called directly, frame by frame, as its documentation shows.
    Pcm codeDirectly (const network::CodecInfo& info, const Pcm& input)
    {
        // Samples per frame at the codec's own rate; only whole frames are coded below, so any
        // tail shorter than one frame stays as the output was constructed.
        const auto frame = info.frameLength;
        Pcm output (input.size());
        // One scratch packet shared by every branch and captured by reference; that holds only
        // because `code` is called and dropped before this function returns.
        std::vector<uint8_t> packet (4000);
        const juce::String name (info.name);
        // One encode and decode round trip: `frame` samples in, `frame` samples out, with the
        // coders' state carried from one call to the next.
        std::function<void (const int16_t*, int16_t*)> code;

        // Owns the coders for the whole run: each deleter frees the encoder it holds and the
        // decoder it captures, so both live until `state` goes out of scope at return, after the
        // last frame.
        std::shared_ptr<void> state;
        if (name.startsWith ("G.711"))
        {
            // Any G.711 name without "A-law" in it is coded as u-law.
            const auto law = name.contains ("A-law") ? G711_ALAW : G711_ULAW;
            auto* encoder = g711_init (nullptr, law);
            auto* decoder = g711_init (nullptr, law);
            state.reset (encoder, [decoder] (void* e) { g711_free ((g711_state_t*) e); g711_free (decoder); });
            code = [=, &packet] (const int16_t* in, int16_t* out) {
                // The encoder's return value, the number of bytes written, is exactly what the
                // decoder is told to read.
                const auto bytes = g711_encode (encoder, packet.data(), in, frame);
                g711_decode (decoder, out, packet.data(), bytes);
            };
        }
        else if (name.startsWith ("GSM"))
        {
            // gsm_encode and gsm_decode take no length: each call codes the library's one fixed
            // frame size, so info.frameLength has to match it.
            auto encoder = gsm_create(), decoder = gsm_create();
            state.reset (encoder, [decoder] (void* e) { gsm_destroy ((gsm) e); gsm_destroy (decoder); });
            code = [=, &packet] (const int16_t* in, int16_t* out) {
                // The library's prototype takes a non-const pointer, hence the cast.
                gsm_encode (encoder, const_cast<int16_t*> (in), packet.data());
                gsm_decode (decoder, packet.data(), out);
            };
        }
        else if (name.startsWith ("AMR-NB"))
        {
            // The argument is the DTX switch, off here, so every frame is coded as speech.
            auto* encoder = Encoder_Interface_init (0);
            auto* decoder = Decoder_Interface_init();
            state.reset (encoder, [decoder] (void* e) { Encoder_Interface_exit (e); Decoder_Interface_exit (decoder); });
            // Only a table rate of exactly 4750 bit/s picks MR475; every other AMR-NB entry is
            // coded at 12.2 kbit/s.
            const auto mode = info.bitRate == 4750 ? MR475 : MR122;
            // The encoder filters its input in place, so it gets each frame as if fresh from a file.
            code = [=, &packet] (const int16_t* in, int16_t* out) {
                Pcm speech (in, in + frame);
                Encoder_Interface_Encode (encoder, mode, speech.data(), packet.data(), 0);
                // The final 0 is the bad-frame indicator, so each packet is decoded as received.
                Decoder_Interface_Decode (decoder, packet.data(), out, 0);
            };
        }
        else if (name.startsWith ("AMR-WB"))
        {
            auto* encoder = E_IF_init();
            auto* decoder = D_IF_init();
            state.reset (encoder, [decoder] (void* e) { E_IF_exit (e); D_IF_exit (decoder); });
            code = [=, &packet] (const int16_t* in, int16_t* out) {
                // A fixed mode, whatever info.bitRate says, with DTX off in the last argument.
                E_IF_encode (encoder, 2, in, packet.data(), 0);
                D_IF_decode (decoder, packet.data(), out, _good_frame);
            };
        }
        else if (name.startsWith ("Opus"))
        {
            int error = 0;
            // Mono at the codec's own rate with the VoIP application; the creation error codes are
            // not checked.
            auto* encoder = opus_encoder_create (info.sampleRate, 1, OPUS_APPLICATION_VOIP, &error);
            auto* decoder = opus_decoder_create (info.sampleRate, 1, &error);
            opus_encoder_ctl (encoder, OPUS_SET_BITRATE (info.bitRate));
            state.reset (encoder, [decoder] (void* e) { opus_encoder_destroy ((OpusEncoder*) e); opus_decoder_destroy (decoder); });
            code = [=, &packet] (const int16_t* in, int16_t* out) {
                // opus_encode returns the packet's length in bytes; the decode is checked to give
                // back a full frame, so a failing call shows up as a test failure rather than as
                // silent output.
                const auto bytes = opus_encode (encoder, in, frame, packet.data(), (int) packet.size());
                EXPECT_EQ (opus_decode (decoder, packet.data(), bytes, out, frame, 0), frame);
            };
        }
        else if (name.contains ("mSBC"))
        {
            // mSBC keeps its state in an sbc_t, so the encoder and the decoder each need their
            // own; the shared array lives as long as any lambda or deleter that captured it.
            auto coders = std::make_shared<std::array<sbc_t, 2>>();
            sbc_init_msbc (&(*coders)[0], 0);
            sbc_init_msbc (&(*coders)[1], 0);
            // `state` points into the shared array without owning it; its deleter only finishes
            // both coders, and the array is freed with its last shared owner.
            state.reset (coders.get(), [coders] (void*) { sbc_finish (&(*coders)[0]); sbc_finish (&(*coders)[1]); });
            code = [=, &packet] (const int16_t* in, int16_t* out) {
                ssize_t written = 0;
                // Lengths are in bytes, two per 16-bit sample; `written` receives the encoded
                // length that the decoder reads next.
                sbc_encode (&(*coders)[0], in, (size_t) frame * 2, packet.data(), packet.size(), &written);
                size_t decoded = 0;
                sbc_decode (&(*coders)[1], packet.data(), (size_t) written, out, (size_t) frame * 2, &decoded);
            };
        }
        else if (name.startsWith ("Codec 2"))
        {
            // Mode 1200 is used for both ends whatever the table's bit rate is.
            auto* encoder = codec2_create (CODEC2_MODE_1200);
            auto* decoder = codec2_create (CODEC2_MODE_1200);
            state.reset (encoder, [decoder] (void* e) { codec2_destroy ((CODEC2*) e); codec2_destroy (decoder); });
            code = [=, &packet] (const int16_t* in, int16_t* out) {
                codec2_encode (encoder, packet.data(), const_cast<int16_t*> (in));
                codec2_decode (decoder, out, packet.data());
            };
        }

        else if (name.startsWith ("G.722"))
        {
            // Both ends are set up from the table's bit rate; the encoder's returned byte count
            // feeds the decoder in the lambda.
            auto* encoder = g722_encode_init (nullptr, info.bitRate, 0);
            auto* decoder = g722_decode_init (nullptr, info.bitRate, 0);
            state.reset (encoder, [decoder] (void* e) { g722_encode_free ((g722_encode_state_t*) e); g722_decode_free (decoder); });
            code = [=, &packet] (const int16_t* in, int16_t* out) {
                g722_decode (decoder, out, packet.data(), g722_encode (encoder, packet.data(), in, frame));
            };
        }
        else if (name.startsWith ("G.726"))
        {
            // Linear 16-bit samples in and out, with the code words packed the same way at both
            // ends so the decoder reads what the encoder wrote.
            auto* encoder = g726_init (nullptr, info.bitRate, G726_ENCODING_LINEAR, G726_PACKING_LEFT);
            auto* decoder = g726_init (nullptr, info.bitRate, G726_ENCODING_LINEAR, G726_PACKING_LEFT);
            state.reset (encoder, [decoder] (void* e) { g726_free ((g726_state_t*) e); g726_free (decoder); });
            code = [=, &packet] (const int16_t* in, int16_t* out) {
                g726_decode (decoder, out, packet.data(), g726_encode (encoder, packet.data(), in, frame));
            };
        }
        else if (name.startsWith ("LPC-10"))
        {
            auto* encoder = lpc10_encode_init (nullptr, false);
            auto* decoder = lpc10_decode_init (nullptr, false);
            state.reset (encoder, [decoder] (void* e) { lpc10_encode_free ((lpc10_encode_state_t*) e); lpc10_decode_free (decoder); });
            code = [=, &packet] (const int16_t* in, int16_t* out) {
                lpc10_decode (decoder, out, packet.data(), lpc10_encode (encoder, packet.data(), in, frame));
            };
        }
        else if (name.startsWith ("G.729"))
        {
            // The zero leaves voice activity detection off, so no comfort-noise frames are
            // produced.
            auto* encoder = initBcg729EncoderChannel (0);
            auto* decoder = initBcg729DecoderChannel();
            state.reset (encoder, [decoder] (void* e) { closeBcg729EncoderChannel ((bcg729EncoderChannelContextStruct*) e); closeBcg729DecoderChannel (decoder); });
            code = [=, &packet] (const int16_t* in, int16_t* out) {
                // bcg729 codes 80 samples per call, so a frame of, say, 160 samples takes two
                // calls, at offsets 0 and 80.
                for (int part = 0; part < frame; part += 80)
                {
                    uint8_t bytes = 0;
                    bcg729Encoder (encoder, in + part, packet.data(), &bytes);
                    // The zeros leave the erasure and comfort-noise flags clear, so each 80-sample
                    // piece is decoded as a normally received speech frame.
                    bcg729Decoder (decoder, packet.data(), bytes, 0, 0, 0, out + part);
                }
            };
        }
        else if (name.startsWith ("Speex"))
        {
            // Both ends use the wideband mode, with variable bit rate at quality 8, whatever the
            // table entry says.
            auto* encoder = speex_encoder_init (&speex_wb_mode);
            auto* decoder = speex_decoder_init (&speex_wb_mode);
            int on = 1;
            float quality = 8.0f;
            speex_encoder_ctl (encoder, SPEEX_SET_VBR, &on);
            speex_encoder_ctl (encoder, SPEEX_SET_VBR_QUALITY, &quality);
            // One bit buffer collects the encoder's output and the other feeds the decoder, so
            // packing and unpacking go through the same byte packet as on a real link.
            auto bits = std::make_shared<std::array<SpeexBits, 2>>();
            speex_bits_init (&(*bits)[0]);
            speex_bits_init (&(*bits)[1]);
            state.reset (encoder, [decoder, bits] (void* e) {
                speex_encoder_destroy (e);
                speex_decoder_destroy (decoder);
                speex_bits_destroy (&(*bits)[0]);
                speex_bits_destroy (&(*bits)[1]);
            });
            code = [=, &packet] (const int16_t* in, int16_t* out) {
                // Without this reset, each frame's bits would pile up after the previous frame's.
                speex_bits_reset (&(*bits)[0]);
                speex_encode_int (encoder, const_cast<int16_t*> (in), &(*bits)[0]);
                // speex_bits_write returns the number of bytes it wrote, and exactly those bytes
                // are read into the decoder's buffer.
                const auto bytes = speex_bits_write (&(*bits)[0], reinterpret_cast<char*> (packet.data()), (int) packet.size());
                speex_bits_read_from (&(*bits)[1], reinterpret_cast<char*> (packet.data()), bytes);
                speex_decode_int (decoder, &(*bits)[1], out);
            };
        }
        else if (name.startsWith ("LC3"))
        {
            // liblc3 works in memory supplied by the caller; 10000 is the frame duration in
            // microseconds, 10 ms, and it is used for sizing, setup and the byte count.
            auto memory = std::make_shared<std::array<std::vector<char>, 2>>();
            (*memory)[0].resize (lc3_encoder_size (10000, info.sampleRate));
            (*memory)[1].resize (lc3_decoder_size (10000, info.sampleRate));
            // The third argument, 0, sets the PCM rate to the codec rate, so nothing is resampled
            // inside the library.
            auto* encoder = lc3_setup_encoder (10000, info.sampleRate, 0, (*memory)[0].data());
            auto* decoder = lc3_setup_decoder (10000, info.sampleRate, 0, (*memory)[1].data());
            // The coders live inside these buffers, so owning the buffers is all the cleanup
            // needed; no destroy call exists for them.
            state = memory;
            // Bytes per 10 ms frame at the table's bit rate: 32000 bit/s, for instance, gives
            // 32000 × 0.01 / 8 = 40 bytes.
            const auto bytes = lc3_frame_bytes (10000, info.bitRate);
            code = [=, &packet] (const int16_t* in, int16_t* out) {
                // Mono input with a stride of 1, coded into the fixed-size frame computed above.
                lc3_encode (encoder, LC3_PCM_FORMAT_S16, in, 1, bytes, packet.data());
                lc3_decode (decoder, packet.data(), bytes, LC3_PCM_FORMAT_S16, out, 1);
            };
        }

        // A codec whose name matches no branch leaves `code` empty; the test reports it, and the
        // output stays as constructed.
        EXPECT_TRUE (code != nullptr) << "no direct call written for " << info.name;
        if (code != nullptr)
            for (size_t start = 0; start + (size_t) frame <= input.size(); start += (size_t) frame)
                code (input.data() + start, output.data() + start);

        return output;
    }

    // Called directly, libcodec2 draws its random phases from a seed of the calling thread's,
    // which starts where the library's own starts in a new process: a direct call on a new
    // thread decodes exactly as a new coder does.
    template <typename Result>
    Result onNewThread (const std::function<Result()>& run)
    {
        // Written on the new thread and read only after join, so the lambda's reference capture
        // never outlives `result`.
        Result result;
        std::thread thread ([&] { result = run(); });
        thread.join();
        return result;
    }

    // Builds a coder through the table just to read its delay; the coder is discarded at once.
    int algorithmicDelay (const network::CodecInfo& info) { return info.create (info)->getAlgorithmicDelay(); }
}

// With the codec off, any loss setting, 30 % here, leaves the samples bit-exact and adds no
// latency.
TEST (NetworkStage, OffLeavesTheBufferUntouchedAndHasNoLatency)
{
    NetworkStage stage;
    stage.prepare (48000.0, 512, 2);
    auto buffer = resampledVoiced (48000, 4096);
    const auto original = buffer;
    processInBlocks (stage, buffer, CodecTable::offIndex, 30.0f, 512);

    EXPECT_EQ (stage.getLatencySamples (CodecTable::offIndex), 0);
    // Only channel 0 is compared, sample by sample and for exact equality.
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        ASSERT_EQ (buffer.getSample (0, i), original.getSample (0, i));
}

// For every table entry from index 1 on, the stage running at the codec's own rate must reproduce
// the library's direct output exactly, apart from the stage's framing delay.
TEST (NetworkStage, AtTheCodecsOwnRateTheOutputIsTheLibrarysOwn)
{
    for (int index = 1; index < CodecTable::size(); ++index)
    {
        const auto& info = CodecTable::get (index);
        // Two seconds of voiced signal at the codec's own rate, as 16-bit samples.
        const auto input = voicedPcm (info.sampleRate, info.sampleRate * 2);
        // The direct path is run on a new thread (see onNewThread) and scaled from 16-bit to
        // floats by dividing by 32768.
        const auto direct = onNewThread<std::vector<float>> ([&] {
            const auto pcm = codeDirectly (info, input);
            std::vector<float> samples;
            for (auto sample : pcm)
                samples.push_back ((float) sample / 32768.0f);
            return samples;
        });

        NetworkStage stage;
        // Preparing at the codec's own rate means no resampling; 113-sample blocks divide no frame
        // length evenly, so frames keep straddling block boundaries.
        stage.prepare (info.sampleRate, 113, 1);
        auto buffer = toBuffer (input);
        processInBlocks (stage, buffer, index, 0.0f, 113);
        const auto output = samplesOf (buffer);
        ASSERT_EQ (output.size(), input.size());
        ASSERT_EQ (direct.size(), input.size());

        // The library's output already lags by the codec's own delay; the stage adds its framing.
        const auto framing = stage.getLatencySamples (index) - algorithmicDelay (info);
        // The stage holds back one frame less one sample: with 160-sample frames, framing is 159.
        EXPECT_EQ (framing, info.frameLength - 1) << info.name;

        int mismatches = 0;
        for (size_t i = 0; i < output.size(); ++i)
        {
            // With framing 159, outputs 0 to 158 must be silent and output 159 must equal
            // direct[0].
            const auto expected = (int) i < framing ? 0.0f : direct[i - (size_t) framing];
            // Exact float comparison: any deviation at all counts as a mismatch.
            mismatches += output[i] != expected ? 1 : 0;
        }
        EXPECT_EQ (mismatches, 0) << info.name;
    }
}

TEST (NetworkStage, ReportedLatencyIsTheMeasuredDelay)
{
    // Prints a Markdown table comparing reported and measured latency at both host rates.
    std::cout << "| Codec | Rate | Frame | Latency 44.1 kHz | measured | Latency 48 kHz | measured |\n|---|---|---|---|---|---|---|\n";

    for (int index = 1; index < CodecTable::size(); ++index)
    {
        const auto& info = CodecTable::get (index);
        std::cout << "| " << info.name << " | " << info.sampleRate << " | " << info.frameLength;

        for (const auto hostRate : { 44100, 48000 })
        {
            NetworkStage stage;
            stage.prepare (hostRate, 256, 1);
            const auto latency = stage.getLatencySamples (index);

            // The most the noise helper shapes in its one FFT block; past that it would read
            // beyond its buffer, and the measurement would depend on what lies there.
            const auto numSamples = 1 << 17;
            auto input = test::speechShapedNoise (hostRate, 1, numSamples, 21);
            // Scaled to an RMS of 0.3, so every codec is driven at the same level.
            input.applyGain (0.3f / (float) test::rms (input, 0));
            auto output = input;
            processInBlocks (stage, output, index, 0.0f, 256);

            // hostRate / 50 is 20 ms of samples (960 at 48 kHz) beyond the reported latency, and
            // hostRate / 2 is half a second.
            const auto measured = bestLag (input.getReadPointer (0), output.getReadPointer (0), numSamples,
                                           latency + hostRate / 50, hostRate / 2);
            std::cout << " | " << latency << " | " << measured;

            // The waveform codecs (G.711, G.722, G.726, mSBC, LC3) keep the waveform, so the peak
            // falls exactly on the latency. The predictive codecs' own phase response moves it
            // by less than one 8 kHz sample. Codec 2 and LPC-10 are vocoders that keep no
            // waveform, so correlation cannot place them.
            const juce::String name (info.name);
            // Only the waveform codecs named in the comment above are held to an exact match.
            if (name.startsWith ("G.711") || name.startsWith ("G.722") || name.startsWith ("G.726") || name.contains ("mSBC")
                || name.startsWith ("LC3"))
            {
                EXPECT_EQ (measured, latency) << info.name << " at " << hostRate;
            }
            else if (! name.startsWith ("Codec 2") && ! name.startsWith ("LPC-10"))
            {
                // The integer tolerance hostRate / 8000 is one 8 kHz sample at the host rate,
                // rounded down: 5 samples at 44.1 kHz, 6 at 48 kHz.
                EXPECT_NEAR (measured, latency, hostRate / 8000) << info.name << " at " << hostRate;
            }
        }
        std::cout << " |\n";
    }
}

TEST (NetworkStage, AClickThroughG711ComesOutAfterExactlyTheLatency)
{
    for (const auto hostRate : { 44100, 48000, 96000 })
    {
        NetworkStage stage;
        stage.prepare (hostRate, 512, 1);
        // A single impulse through G.711 A-law, at three host rates including 96 kHz.
        const auto index = CodecTable::indexOf ("G.711 A-law");
        const auto latency = stage.getLatencySamples (index);

        // Half a second of silence, long enough for a click at sample 4000 plus the latency to
        // fall inside it.
        juce::AudioBuffer<float> buffer (1, hostRate / 2);
        buffer.clear();
        const auto clickAt = 4000;
        buffer.setSample (0, clickAt, 0.9f);
        processInBlocks (stage, buffer, index, 0.0f, 512);

        const auto* samples = buffer.getReadPointer (0);
        // The comparator compares magnitudes, so this finds the first sample of largest absolute
        // value, whichever its sign.
        const auto peak = (int) (std::max_element (samples, samples + buffer.getNumSamples(),
                                                   [] (float a, float b) { return std::abs (a) < std::abs (b); }) - samples);
        EXPECT_EQ (peak - clickAt, latency) << hostRate;
    }
}

namespace
{
    // Average power spectrum (Hann-windowed, half-overlapping frames), in dB per bin.
    std::vector<double> powerSpectrumDb (const float* samples, int numSamples, int order)
    {
        // order 13 gives 8192-point frames.
        const auto size = 1 << order;
        juce::dsp::FFT fft (order);
        juce::dsp::WindowingFunction<float> window ((size_t) size, juce::dsp::WindowingFunction<float>::hann, false);
        std::vector<double> power ((size_t) size / 2 + 1, 0.0);
        // JUCE's frequency-only transform works in place on twice the FFT size, so the buffer
        // holds 2 × size floats.
        std::vector<float> data ((size_t) size * 2);
        int frames = 0;

        // The hop is half a frame; a tail shorter than one frame is left out of the average.
        for (int start = 0; start + size <= numSamples; start += size / 2, ++frames)
        {
            // Cleared on every frame because the previous transform wrote into the upper half.
            std::fill (data.begin(), data.end(), 0.0f);
            std::copy (samples + start, samples + start + size, data.begin());
            window.multiplyWithWindowingTable (data.data(), (size_t) size);
            // With `true`, negative frequencies are skipped; only bins 0 to size / 2 are read
            // below.
            fft.performFrequencyOnlyForwardTransform (data.data(), true);
            for (size_t bin = 0; bin < power.size(); ++bin)
                power[bin] += (double) data[bin] * data[bin];
        }

        for (auto& p : power)
            p = 10.0 * std::log10 (p / frames + 1.0e-30);
        return power;
    }

    double maxInRange (const std::vector<double>& spectrumDb, double binHz, double from, double to)
    {
        // Stays at −1000 dB when no bin's centre frequency, bin × binHz, falls inside [from, to].
        auto result = -1000.0;
        for (size_t bin = 0; bin < spectrumDb.size(); ++bin)
            if ((double) bin * binHz >= from && (double) bin * binHz <= to)
                result = std::max (result, spectrumDb[bin]);
        return result;
    }

    double meanInRange (const std::vector<double>& spectrumDb, double binHz, double from, double to)
    {
        double sum = 0.0;
        int count = 0;
        for (size_t bin = 0; bin < spectrumDb.size(); ++bin)
            if ((double) bin * binHz >= from && (double) bin * binHz <= to)
            {
                // Powers are averaged in linear units and only then converted to dB, so a few loud
                // bins weigh more than a mean of dB values would.
                sum += std::pow (10.0, spectrumDb[bin] / 10.0);
                ++count;
            }
        return 10.0 * std::log10 (sum / count);
    }

    // Below the resampler's design rejection of 75 dB, with room for the kernel table's
    // interpolation and the FFT's window leakage.
    constexpr double bandRejectionDb = 60.0;
}

TEST (NetworkStage, NarrowbandAndWidebandCodecsPutNothingAboveTheirBand)
{
    const auto hostRate = 48000;
    const auto order = 13;
    // About 5.86 Hz per bin at 48 kHz with 8192 points.
    const auto binHz = (double) hostRate / (1 << order);
    std::cout << "| Codec | in band (dB) | worst above the band (dB) | below in band |\n|---|---|---|---|\n";

    for (int index = 1; index < CodecTable::size(); ++index)
    {
        const auto& info = CodecTable::get (index);
        const auto bandTop = info.sampleRate / 2.0;
        // A codec running at 48 kHz or more has no band above its own at this host rate, so it is
        // skipped.
        if (bandTop >= hostRate / 2)
            continue;

        NetworkStage stage;
        stage.prepare (hostRate, 512, 1);
        auto buffer = whiteNoise (hostRate * 4, 0.3f, index);
        processInBlocks (stage, buffer, index, 0.0f, 512);

        // The first half second, which holds the latency's leading silence and the call's start,
        // is left out of the spectrum.
        const auto skip = hostRate / 2;
        const auto spectrum = powerSpectrumDb (buffer.getReadPointer (0, skip), buffer.getNumSamples() - skip, order);
        // For an 8 kHz codec: the mean from 300 Hz to 3.2 kHz, against the loudest single bin from
        // about 4012 Hz up to 24 kHz.
        const auto inBand = meanInRange (spectrum, binHz, 300.0, bandTop * 0.8);
        const auto above = maxInRange (spectrum, binHz, bandTop + 2 * binHz, hostRate / 2.0);
        std::cout << "| " << info.name << " | " << inBand << " | " << above << " | " << inBand - above << " |\n";

        // The mean in-band level must exceed the worst bin above the band by more than
        // bandRejectionDb.
        EXPECT_GT (inBand - above, bandRejectionDb) << info.name;
    }
}

// On speech, the wideband codecs (a rate of 16 kHz or more) carry the band from 4.5 to 7 kHz
// and the narrowband ones do not: that band's level against the speech's own, each relative
// to the band from 300 Hz to 3.4 kHz, printed for every codec.
TEST (NetworkStage, OnSpeechTheWidebandCodecsCarryTheBandAboveFourKilohertz)
{
    const auto hostRate = 48000;
    const auto order = 13;
    const auto binHz = (double) hostRate / (1 << order);
    const auto speech = speechSample (hostRate);
    const auto upperBand = [&] (const juce::AudioBuffer<float>& buffer, int from)
    {
        const auto spectrum = powerSpectrumDb (buffer.getReadPointer (0, from), buffer.getNumSamples() - from, order);
        // Upper-band level relative to the speech band, so a codec's overall gain cancels out.
        return meanInRange (spectrum, binHz, 4500.0, 7000.0) - meanInRange (spectrum, binHz, 300.0, 3400.0);
    };
    const auto spoken = upperBand (speech, 0);
    std::cout << "| Codec | Rate | 4.5 to 7 kHz against the speech's |\n|---|---|---|\n";

    for (int index = 1; index < CodecTable::size(); ++index)
    {
        const auto& info = CodecTable::get (index);
        NetworkStage stage;
        stage.prepare (hostRate, 512, 1);
        auto buffer = speech;
        processInBlocks (stage, buffer, index, 0.0f, 512);

        // The output is measured from the reported latency on, and compared with the same ratio
        // for the unprocessed speech.
        const auto carried = upperBand (buffer, stage.getLatencySamples (index)) - spoken;
        std::cout << "| " << info.name << " | " << info.sampleRate << " | " << std::fixed << std::setprecision (1) << carried << " dB |\n";

        // Wideband codecs must keep the upper band within 10 dB of the speech's own; narrowband
        // ones must cut it by more than 30 dB.
        if (info.sampleRate >= 16000)
            EXPECT_GT (carried, -10.0) << info.name;
        else
            EXPECT_LT (carried, -30.0) << info.name;
    }
}

TEST (NetworkStage, NothingAboveTheCodecsBandFoldsBackIntoIt)
{
    const auto hostRate = 48000;
    const auto order = 13;
    const auto binHz = (double) hostRate / (1 << order);

    struct Case { const char* codec; double tone; };
    // Each tone lies above its codec's band: with an 8 kHz codec rate, 4700 Hz would alias to 8000
    // − 4700 = 3300 Hz, and with 16 kHz, 15000 Hz would alias to 1000 Hz.
    for (const auto& [codecName, tone] : { Case { "G.711 u-law", 4700.0 }, Case { "G.711 u-law", 9000.0 },
                                           Case { "Bluetooth mSBC", 9500.0 }, Case { "Bluetooth mSBC", 15000.0 } })
    {
        const auto index = CodecTable::indexOf (codecName);
        const auto bandTop = CodecTable::get (index).sampleRate / 2.0;

        NetworkStage stage;
        stage.prepare (hostRate, 512, 1);
        juce::AudioBuffer<float> buffer (1, hostRate * 2);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (0, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * tone * i / hostRate));

        const auto inputSpectrum = powerSpectrumDb (buffer.getReadPointer (0), buffer.getNumSamples(), order);
        // The tone's level is taken from the input, the loudest bin within two bins of the tone.
        const auto toneLevel = maxInRange (inputSpectrum, binHz, tone - 2 * binHz, tone + 2 * binHz);
        processInBlocks (stage, buffer, index, 0.0f, 512);

        const auto skip = hostRate / 2;
        const auto spectrum = powerSpectrumDb (buffer.getReadPointer (0, skip), buffer.getNumSamples() - skip, order);
        // Anything at all from 50 Hz up to the band edge counts as folded back, since the input
        // held nothing there.
        const auto folded = maxInRange (spectrum, binHz, 50.0, bandTop);
        EXPECT_GT (toneLevel - folded, bandRejectionDb) << codecName << " " << tone << " Hz";
    }
}

TEST (NetworkStage, LossesAreConcealedAndRendersRepeat)
{
    for (int index = 1; index < CodecTable::size(); ++index)
    {
        const auto& info = CodecTable::get (index);
        // Each render builds its own stage, so every run starts from the same fresh state.
        auto render = [&] (float loss, int blockSize) {
            NetworkStage stage;
            stage.prepare (48000.0, blockSize, 1);
            auto buffer = resampledVoiced (48000, 48000 * 2);
            processInBlocks (stage, buffer, index, loss, blockSize);
            return buffer;
        };

        const auto clean = render (0.0f, 480);
        const auto lossy = render (20.0f, 480);
        const auto lossyAgain = render (20.0f, 97);

        // Identical whatever the block size, and different from the loss-free call.
        EXPECT_EQ (test::maxAbsDifference (lossy, lossyAgain), 0.0f) << info.name;
        EXPECT_GT (test::maxAbsDifference (lossy, clean), 0.01f) << info.name;
    }
}

TEST (NetworkStage, PlayingFromTheSamePositionRepeatsTheCall)
{
    // The codecs whose libraries can start a new call without allocating.
    for (const auto* name : { "G.711 A-law", "G.711 u-law", "Opus 24k", "Opus 8k" })
    {
        const auto index = CodecTable::indexOf (name);
        // The jump target differs from where the first run ends (1000 + 30000), so the played
        // stage sees a discontinuity.
        const juce::int64 jumpTo = 240000;
        auto passage = resampledVoiced (48000, 48000);

        // Played on from elsewhere, then the play head jumps to the passage...
        NetworkStage played;
        played.prepare (48000.0, 512, 1);
        auto before = whiteNoise (30000, 0.2f, 3);
        // The last argument is the play position of the first sample; the noise plays from 1000
        // while 25 % of packets are lost.
        processInBlocks (played, before, index, 25.0f, 512, 1000);
        auto fromJump = passage;
        processInBlocks (played, fromJump, index, 25.0f, 512, jumpTo);

        // ...against a bounce that starts there, in other blocks.
        NetworkStage bounced;
        bounced.prepare (48000.0, 300, 1);
        auto fromStart = passage;
        // The bounce starts at the jump target, in 300-sample blocks, with the same loss setting.
        processInBlocks (bounced, fromStart, index, 25.0f, 300, jumpTo);

        // The call before the jump delivers what it had received, then the new one is the bounce.
        const auto latency = played.getLatencySamples (index);
        const auto afterLatency = passage.getNumSamples() - latency;
        // After the first `latency` samples, the jumped stage must match the bounce exactly.
        EXPECT_EQ (test::maxAbsDifference (fromJump, fromStart, latency, afterLatency), 0.0f) << name;

        auto playedOut = fromJump;
        // Subtracting the bounce's first `latency` samples leaves what the old call still
        // delivered; its last 1000 samples before the latency must not be silent.
        playedOut.addFrom (0, 0, fromStart, 0, 0, latency, -1.0f);
        EXPECT_GT (test::rms (playedOut, 0, latency - 1000, 1000), 0.01) << name << ": the noise before the jump was cut off";
    }
}

// The same at the host's rate, through the whole stage with losses, as two plug-ins or two
// renders at once run it.
TEST (NetworkStage, TwoStagesAtOnceOnTwoThreadsRenderAsOneAlone)
{
    for (int index = 1; index < CodecTable::size(); ++index)
    {
        const auto& info = CodecTable::get (index);
        const auto render = [index] {
            NetworkStage stage;
            stage.prepare (48000.0, 512, 1);
            auto buffer = toBuffer (voicedAndHissing (48000, 48000 * 2));
            processInBlocks (stage, buffer, index, 10.0f, 512);
            return samplesOf (buffer);
        };

        const auto alone = render();
        // Each result from the two concurrent runs must equal the lone run exactly, which fails if
        // the two stages' outputs depend on each other in any way.
        for (const auto& beside : onTwoThreadsAtOnce<std::vector<float>> (render))
            EXPECT_TRUE (beside == alone) << info.name;
    }
}

// Prepared again at the same rate and channel count, the stage keeps its coders and starts a
// new call in them: the codecs that can start one anew sound as from a new stage.
TEST (NetworkStage, PreparingAgainAlikeStartsANewCall)
{
    for (const auto* name : { "G.711 A-law", "G.711 u-law", "Opus 24k", "Opus 8k" })
    {
        const auto index = CodecTable::indexOf (name);
        const auto speech = toBuffer (voicedAndHissing (48000, 48000));

        NetworkStage fresh;
        fresh.prepare (48000.0, 512, 1);
        auto expected = speech;
        processInBlocks (fresh, expected, index, 10.0f, 512);

        NetworkStage again;
        again.prepare (48000.0, 512, 1);
        auto before = whiteNoise (20000, 0.2f, 4);
        // A different call runs first, from position 7000, leaving the coders in some state.
        processInBlocks (again, before, index, 10.0f, 512, 7000);
        // Same rate and channel count but a new block size: the coders are kept, and the next
        // block starts a new call.
        again.prepare (48000.0, 256, 1);
        auto output = speech;
        processInBlocks (again, output, index, 10.0f, 256);

        // Bit-exact against a fresh stage, and the reported latency must not change either.
        EXPECT_EQ (test::maxAbsDifference (output, expected), 0.0f) << name;
        EXPECT_EQ (again.getLatencySamples (index), fresh.getLatencySamples (index)) << name;
    }
}
