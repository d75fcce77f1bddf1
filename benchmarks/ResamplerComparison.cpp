// The network stage's resampling against the libraries Debian offers for it: each takes a
// host rate down to 8 kHz, as every narrowband codec does, and back up. Measured once per
// candidate and rate: how flat the pass band is (up to 85 % of 4 kHz), how much of a tone
// above 4 kHz folds back into the call, the round trip's delay at the host rate (a delay
// the plug-in can report must be a whole number of samples), and, timed, the round trip of
// one second of audio.

#include "BenchmarkHelpers.h"
#include "network/ResamplingKernel.h"

#include <samplerate.h>
#include <soxr.h>
#include <speex/speex_resampler.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace
{
    using Signal = std::vector<float>;
    using Converter = std::function<Signal (const Signal&, int inputRate, int outputRate)>;
    constexpr int codecRate = 8000;
    constexpr int chunk = 512;

    // The kernel here, as the stage runs it: output sample k lies at exactly k * in / out.
    Signal throughKernel (const Signal& input, int inputRate, int outputRate)
    {
        const auto kernel = network::ResamplingKernel::get (inputRate, outputRate);
        const auto reach = kernel->getReach();
        Signal padded ((size_t) reach, 0.0f);
        padded.insert (padded.end(), input.begin(), input.end());
        padded.resize (padded.size() + (size_t) reach + 1, 0.0f);

        Signal output ((size_t) ((int64_t) input.size() * outputRate / inputRate));
        for (size_t k = 0; k < output.size(); ++k)
        {
            const auto exact = (int64_t) k * inputRate;
            const auto position = exact / outputRate;
            output[k] = kernel->valueAt (padded.data() + position + 1, exact - position * outputRate);
        }
        return output;
    }

    Converter speexAt (int quality)
    {
        return [quality] (const Signal& input, int inputRate, int outputRate)
        {
            int error = 0;
            std::unique_ptr<SpeexResamplerState, void (*) (SpeexResamplerState*)> state (
                speex_resampler_init (1, (spx_uint32_t) inputRate, (spx_uint32_t) outputRate, quality, &error), speex_resampler_destroy);
            Signal output (input.size() * (size_t) outputRate / (size_t) inputRate + 1024);
            size_t read = 0, written = 0;
            while (read < input.size() && written < output.size())
            {
                auto inLength = (spx_uint32_t) std::min ((size_t) chunk, input.size() - read);
                auto outLength = (spx_uint32_t) (output.size() - written);
                speex_resampler_process_float (state.get(), 0, input.data() + read, &inLength, output.data() + written, &outLength);
                read += inLength;
                written += outLength;
            }
            output.resize (written);
            return output;
        };
    }

    Converter soxrAt (unsigned long recipe)
    {
        return [recipe] (const Signal& input, int inputRate, int outputRate)
        {
            const auto quality = soxr_quality_spec (recipe, 0);
            std::unique_ptr<soxr, void (*) (soxr_t)> state (soxr_create (inputRate, outputRate, 1, nullptr, nullptr, &quality, nullptr), soxr_delete);
            Signal output (input.size() * (size_t) outputRate / (size_t) inputRate + 4096);
            size_t read = 0, written = 0;
            while (read < input.size())
            {
                size_t used = 0, made = 0;
                soxr_process (state.get(), input.data() + read, std::min ((size_t) chunk, input.size() - read), &used,
                              output.data() + written, output.size() - written, &made);
                read += used;
                written += made;
            }
            output.resize (written);
            return output;
        };
    }

    Converter libsamplerateAt (int converter)
    {
        return [converter] (const Signal& input, int inputRate, int outputRate)
        {
            int error = 0;
            std::unique_ptr<SRC_STATE, SRC_STATE* (*) (SRC_STATE*)> state (src_new (converter, 1, &error), src_delete);
            Signal output (input.size() * (size_t) outputRate / (size_t) inputRate + 4096);
            size_t read = 0, written = 0;
            while (read < input.size())
            {
                SRC_DATA data {};
                data.data_in = input.data() + read;
                data.input_frames = (long) std::min ((size_t) chunk, input.size() - read);
                data.data_out = output.data() + written;
                data.output_frames = (long) (output.size() - written);
                data.src_ratio = (double) outputRate / inputRate;
                src_process (state.get(), &data);
                read += (size_t) data.input_frames_used;
                written += (size_t) data.output_frames_gen;
            }
            output.resize (written);
            return output;
        };
    }

    struct Candidate
    {
        const char* name;
        Converter convert;
    };

    const std::vector<Candidate>& candidates()
    {
        static const std::vector<Candidate> all {
            { "this kernel (windowed sinc, 75 dB)", throughKernel },
            { "speexdsp, quality 5 (its default)", speexAt (5) },
            { "speexdsp, quality 10", speexAt (10) },
            { "soxr, high quality", soxrAt (SOXR_HQ) },
            { "soxr, very high quality", soxrAt (SOXR_VHQ) },
            { "libsamplerate, medium sinc", libsamplerateAt (SRC_SINC_MEDIUM_QUALITY) },
            { "libsamplerate, best sinc", libsamplerateAt (SRC_SINC_BEST_QUALITY) },
        };
        return all;
    }

    Signal tone (double frequency, int rate, int length)
    {
        Signal signal ((size_t) length);
        for (int i = 0; i < length; ++i)
            signal[(size_t) i] = 0.5f * (float) std::sin (2.0 * 3.14159265358979323846 * frequency * i / rate);
        return signal;
    }

    // The level in dB of the middle half of a signal against a sine of amplitude 0.5.
    double middleLevelDb (const Signal& signal)
    {
        double sum = 0.0;
        const auto start = signal.size() / 4, end = 3 * signal.size() / 4;
        for (auto i = start; i < end; ++i)
            sum += (double) signal[i] * signal[i];
        return 10.0 * std::log10 (sum / (double) (end - start) / 0.125 + 1.0e-30);
    }

    // The round trip's latency in a stream, to a hundredth of a sample: where the output's
    // cross-correlation with the input peaks (refined by a parabola through its neighbours),
    // plus the samples the library still holds back when the input ends, which a plug-in
    // handing out a block for every block it takes must make up as delay. The kernel here
    // is run as the stage runs it: the stage's own latency holds back its reach each way.
    double roundTripLatency (const Candidate& candidate, int hostRate)
    {
        juce::Random random (3);
        Signal noise ((size_t) hostRate);
        float state = 0.0f;
        for (auto& sample : noise)
            sample = state += 0.2f * ((random.nextFloat() - 0.5f) - state);

        const auto back = candidate.convert (candidate.convert (noise, hostRate, codecRate), codecRate, hostRate);
        std::vector<double> correlation (2048, 0.0);
        for (size_t lag = 0; lag < correlation.size(); ++lag)
            for (size_t i = (size_t) hostRate / 8; i + lag < back.size() && i < noise.size() - (size_t) hostRate / 8; ++i)
                correlation[lag] += (double) noise[i] * back[i + lag];

        const auto peak = (size_t) (std::max_element (correlation.begin() + 1, correlation.end() - 1) - correlation.begin());
        const auto a = correlation[peak - 1], b = correlation[peak], c = correlation[peak + 1];
        const auto delay = (double) peak + 0.5 * (a - c) / (a - 2.0 * b + c);

        if (candidate.convert.target<Signal (*) (const Signal&, int, int)>() != nullptr)
        {
            const auto down = network::ResamplingKernel::get (hostRate, codecRate)->getReach();
            const auto up = network::ResamplingKernel::get (codecRate, hostRate)->getReach();
            return delay + down + std::ceil ((double) up * hostRate / codecRate);
        }

        return delay + (double) noise.size() - (double) back.size();
    }

    void resamplerComparison (benchmark::State& state)
    {
        const auto& candidate = candidates()[(size_t) state.range (0)];
        const auto hostRate = (int) state.range (1);

        double ripple = 0.0;
        for (double frequency = 100.0; frequency <= 0.85 * codecRate / 2; frequency += 100.0)
            ripple = std::max (ripple, std::abs (middleLevelDb (candidate.convert (tone (frequency, hostRate, hostRate / 2), hostRate, codecRate))));

        double folded = -200.0;
        for (double frequency = 4100.0; frequency < hostRate / 2.0; frequency *= 1.15)
            folded = std::max (folded, middleLevelDb (candidate.convert (tone (frequency, hostRate, hostRate / 2), hostRate, codecRate)));

        state.counters["passband_ripple_db"] = ripple;
        state.counters["folded_back_db"] = folded;
        state.counters["round_trip_latency"] = roundTripLatency (candidate, hostRate);
        state.SetLabel (candidate.name);

        const auto second = tone (440.0, hostRate, hostRate);
        for (auto _ : state)
            benchmark::DoNotOptimize (candidate.convert (candidate.convert (second, hostRate, codecRate), codecRate, hostRate));
    }

    std::vector<int64_t> candidateIndices()
    {
        std::vector<int64_t> indices;
        for (size_t i = 0; i < candidates().size(); ++i)
            indices.push_back ((int64_t) i);
        return indices;
    }
}

BENCHMARK (resamplerComparison)
    ->ArgNames ({ "candidate", "rate" })
    ->ArgsProduct ({ candidateIndices(), { 44100, 48000, 96000 } })
    ->MeasureProcessCPUTime()
    ->Unit (benchmark::kMillisecond);
