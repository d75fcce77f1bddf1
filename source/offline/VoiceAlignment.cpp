/*
 * Finds, window by window, how far the other signal is shifted against the reference. Both signals
 * are box-averaged down to about 8 kHz. Each loud enough window of the reference is then
 * correlated against a stretch of the other that reaches the given distance either way, with all
 * placements computed at once through one FFT product. Each placement's score is divided by both
 * energies, and the best score gives one Place when it is clear enough.
 */
#include "VoiceAlignment.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <complex>

namespace VoiceAlignment
{
    namespace
    {
        constexpr double windowSeconds = 0.08, hopSeconds = 0.02, reachSeconds = 0.25, quietestRms = 0.01, clearestMatch = 0.5;

        // Averages each run of factor samples into one. A remainder shorter than factor at the end
        // is dropped, and fewer samples than factor give an empty result.
        std::vector<float> decimated (const float* samples, int numSamples, int factor)
        {
            std::vector<float> result ((size_t) (numSamples / factor));
            for (size_t i = 0; i < result.size(); ++i)
                for (int k = 0; k < factor; ++k)
                    result[i] += samples[i * (size_t) factor + (size_t) k] / (float) factor;
            return result;
        }

        double energyOf (const float* samples, int length)
        {
            double energy = 0.0;
            for (int i = 0; i < length; ++i)
                energy += (double) samples[i] * samples[i];
            return energy;
        }
    }

    std::vector<Place> placesOf (const float* reference, const float* other, int numSamples, double sampleRate)
    {
        // At 48 kHz the factor is 6 and the rate 8000 Hz; any rate under 12 kHz keeps a factor of
        // 1.
        const auto factor = juce::jmax (1, juce::roundToInt (sampleRate / 8000.0));
        const auto rate = sampleRate / factor;
        const auto x = decimated (reference, numSamples, factor), y = decimated (other, numSamples, factor);
        const auto window = juce::roundToInt (windowSeconds * rate), hop = juce::roundToInt (hopSeconds * rate);
        const auto reach = juce::roundToInt (reachSeconds * rate);

        // Room for the searched stretch and one more window, so the lags read back never wrap
        // around. At 8000 Hz that is 640 + 4000 + 640 = 5280 samples, giving order 13 and size
        // 8192.
        const auto order = juce::roundToInt (std::ceil (std::log2 (window + 2 * reach + window)));
        const auto size = 1 << order;
        juce::dsp::FFT fft (order);
        std::vector<float> searched ((size_t) (2 * size)), sought ((size_t) (2 * size)), product ((size_t) (2 * size));
        std::vector<Place> places;

        // Starting at reach and stopping a window plus reach short of the end keeps the searched
        // stretch inside y. A signal too short for one such stretch gives no places.
        for (int start = reach; start + window + reach < (int) x.size(); start += hop)
        {
            const auto energy = energyOf (x.data() + start, window);
            if (std::sqrt (energy / window) < quietestRms)
                continue;

            // Every placement's correlation at once: the searched stretch against the window.
            std::fill (searched.begin(), searched.end(), 0.0f);
            std::fill (sought.begin(), sought.end(), 0.0f);
            std::copy_n (y.begin() + start - reach, window + 2 * reach, searched.begin());
            std::copy_n (x.begin() + start, window, sought.begin());
            fft.performRealOnlyForwardTransform (searched.data());
            fft.performRealOnlyForwardTransform (sought.data());
            // Multiplying by the conjugate makes the inverse a cross-correlation: entry lag sums y
            // at start - reach + lag + n times x at start + n, over the window.
            for (size_t k = 0; k <= (size_t) size / 2; ++k)
            {
                const auto c = std::complex<float> (searched[2 * k], searched[2 * k + 1])
                             * std::conj (std::complex<float> (sought[2 * k], sought[2 * k + 1]));
                product[2 * k] = c.real();
                product[2 * k + 1] = c.imag();
            }
            fft.performRealOnlyInverseTransform (product.data());

            // Normalised by the other signal's energy under each placement, slid along.
            auto slice = energyOf (y.data() + start - reach, window);
            double best = -1.0;
            int bestLag = 0;
            for (int lag = 0; lag <= 2 * reach; ++lag)
            {
                // Each step drops the sample leaving the placement and adds the one entering, so
                // every lag's energy costs two samples.
                if (lag > 0)
                {
                    const auto leaving = y[(size_t) (start - reach + lag - 1)], entering = y[(size_t) (start - reach + lag + window - 1)];
                    slice += (double) entering * entering - (double) leaving * leaving;
                }
                const auto correlation = product[(size_t) lag] / std::sqrt (juce::jmax (1.0e-12, slice * energy));
                if (correlation > best)
                {
                    best = correlation;
                    // Lag reach means no shift. At 8000 Hz a best lag of 2080 gives +80 samples,
                    // which is 10 ms later in the other signal.
                    bestLag = lag - reach;
                }
            }

            if (best > clearestMatch)
                places.push_back ({ start / rate, 1000.0 * bestLag / rate });
        }
        return places;
    }
}
