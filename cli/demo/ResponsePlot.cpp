/*
 * Measures the magnitude response of every style and draws them all in one grid. For each style, a
 * fresh processor is given the style parameter, prepared, and fed a unit impulse on both channels,
 * processed in place block by block. The two channels' power spectra are averaged, smoothed over a
 * sixth of an octave and kept as dB per FFT bin in a StyleResponse. levelAt reads those values
 * back by frequency. drawStyleResponses lays the responses out row by row, four columns across and
 * five rows down, each cell with a log-frequency grid and a curve coloured by whether the style is
 * an equaliser.
 */
#include "ResponsePlot.h"

#include "Parameters.h"
#include "Settings.h"
#include "Pictures.h"
#include "offline/OfflinePreparation.h"

#include <juce_dsp/juce_dsp.h>

namespace murmuline
{
    namespace
    {
        // 2^15 = 32768 samples of response; at 44.1 kHz that is about 0.74 s, with bins about 1.35
        // Hz apart. Any output after that is not measured.
        constexpr int fftOrder = 15;
        constexpr int fftSize = 1 << fftOrder;
        // 32768 divides by 512 exactly, so 64 blocks cover the response with no partial block.
        constexpr int blockSize = 512;
        constexpr double smoothingOctaves = 1.0 / 6.0;

        constexpr double lowestFrequency = 20.0;
        constexpr double highestFrequency = 20000.0;
        // The plot spans 80 dB, from -50 to +30 against the input.
        constexpr float topDb = 30.0f;
        constexpr float bottomDb = -50.0f;

        constexpr int columns = 4;
        constexpr int rows = 5;
        constexpr int imageWidth = 1600;
        constexpr int imageHeight = 1240;

        using pictures::background;
        using pictures::textColour;
        using pictures::mutedText;
        const juce::Colour plotBackground { 0xffffffff };
        const juce::Colour gridColour { 0xffe3e3e0 };
        const juce::Colour axisColour { 0xffa0a09a };
        const juce::Colour equaliserColour { 0xff0f7c8c };
        const juce::Colour impulseColour { 0xffc2410c };

        std::vector<double> powerSpectrum (const juce::AudioBuffer<float>& response, int channel)
        {
            juce::dsp::FFT fft (fftOrder);
            // The transform needs a buffer twice the FFT size; only the first fftSize values carry
            // the response, and the rest start as zeros.
            std::vector<float> data ((size_t) fftSize * 2, 0.0f);
            std::copy_n (response.getReadPointer (channel), fftSize, data.begin());
            fft.performFrequencyOnlyForwardTransform (data.data());

            // Bins 0 to fftSize/2 inclusive, from DC to Nyquist: 16385 in all. The magnitudes are
            // squared into power.
            std::vector<double> power ((size_t) fftSize / 2 + 1);

            for (size_t bin = 0; bin < power.size(); ++bin)
                power[bin] = static_cast<double> (data[bin]) * static_cast<double> (data[bin]);

            return power;
        }

        // Mean power over a band of smoothingOctaves around each bin, as dB.
        std::vector<float> smoothedLevels (const std::vector<double>& power)
        {
            // Prefix sums: the sum of power[low..high] is cumulative[high+1] - cumulative[low], so
            // each band's mean costs two lookups.
            std::vector<double> cumulative (power.size() + 1, 0.0);

            for (size_t i = 0; i < power.size(); ++i)
                cumulative[i + 1] = cumulative[i] + power[i];

            // 2^(1/12), which is half of a sixth of an octave on each side of the bin.
            const auto halfBand = std::pow (2.0, smoothingOctaves / 2.0);
            const auto last = static_cast<int> (power.size()) - 1;
            std::vector<float> levels (power.size());

            for (int bin = 0; bin <= last; ++bin)
            {
                // For bin 1000, low is floor(1000 / 1.0595) = 943 and high is ceil(1059.5) = 1060,
                // a mean over 118 bins. Near DC the band shrinks: bin 0 averages only itself.
                const auto low = juce::jlimit (0, last, static_cast<int> (std::floor (bin / halfBand)));
                const auto high = juce::jlimit (0, last, static_cast<int> (std::ceil (bin * halfBand)));
                const auto mean = (cumulative[(size_t) high + 1] - cumulative[(size_t) low]) / (high - low + 1);
                // The floor of 1e-12 keeps log10 finite, so a silent band reads -120 dB.
                levels[(size_t) bin] = static_cast<float> (10.0 * std::log10 (juce::jmax (mean, 1.0e-12)));
            }

            return levels;
        }

        StyleResponse measureStyle (int style, double sampleRate)
        {
            // A new processor for each style, so no state from one style's run reaches the next.
            TKMurmulineAudioProcessor processor;
            RenderSettings settings;
            settings.parameters = { { styleID, static_cast<float> (style) } };
            settings.blockSize = blockSize;
            applySettings (processor, settings);
            OfflinePreparation::prepareSettled (processor, sampleRate, blockSize, 2);

            juce::AudioBuffer<float> response (2, fftSize);
            response.clear();
            // A unit impulse on both channels. The buffer is processed in place, so afterwards it
            // holds the impulse response.
            response.setSample (0, 0, 1.0f);
            response.setSample (1, 0, 1.0f);

            juce::MidiBuffer midi;

            for (int start = 0; start < fftSize; start += blockSize)
            {
                // The block refers to response's own memory at offset start, with no copy, so
                // processBlock writes its output straight into response.
                juce::AudioBuffer<float> block (response.getArrayOfWritePointers(), 2, start, blockSize);
                processor.processBlock (block, midi);
            }

            auto power = powerSpectrum (response, 0);
            const auto right = powerSpectrum (response, 1);

            for (size_t bin = 0; bin < power.size(); ++bin)
                power[bin] = 0.5 * (power[bin] + right[bin]);

            return { style, processor.getStyleName (style), processor.isEqualiserStyle (style), sampleRate, smoothedLevels (power) };
        }

        float xFor (double frequency, juce::Rectangle<float> area)
        {
            // Logarithmic: 20 Hz is at the left edge, 20 kHz at the right, and 632 Hz, their
            // geometric mean, in the middle.
            const auto position = std::log (frequency / lowestFrequency) / std::log (highestFrequency / lowestFrequency);
            return area.getX() + static_cast<float> (position) * area.getWidth();
        }

        // Levels below the plot run off its bottom edge, where the clip region cuts them.
        float yFor (float levelDb, juce::Rectangle<float> area)
        {
            // Clamped to 10 dB past either limit, so very high levels and the -120 dB floor still
            // give finite points just outside the area.
            const auto clamped = juce::jlimit (bottomDb - 10.0f, topDb + 10.0f, levelDb);
            // topDb is at the top edge; 0 dB lands 30/80, or 0.375, of the way down.
            return area.getY() + (topDb - clamped) / (topDb - bottomDb) * area.getHeight();
        }

        juce::String frequencyLabel (double frequency)
        {
            // Values of 1000 and above are shown in whole kHz: 2000 gives "2k", while 500 gives
            // "500".
            return frequency >= 1000.0 ? juce::String (frequency / 1000.0, 0) + "k" : juce::String (frequency, 0);
        }

        void drawGrid (juce::Graphics& g, juce::Rectangle<float> area)
        {
            g.setColour (plotBackground);
            g.fillRect (area);

            g.setFont (juce::Font (11.0f));

            for (const auto frequency : { 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0 })
            {
                const auto x = xFor (frequency, area);
                g.setColour (gridColour);
                g.drawVerticalLine (juce::roundToInt (x), area.getY(), area.getBottom());
                g.setColour (mutedText);
                g.drawText (frequencyLabel (frequency), juce::Rectangle<float> (x - 20.0f, area.getBottom() + 2.0f, 40.0f, 13.0f),
                            juce::Justification::centredTop);
            }

            // Draws lines from -40 to +20 dB in 10 dB steps; the -50 and +30 edges are the border.
            // Only multiples of 20 are labelled: -40, -20, 0 and +20. The 0 dB line uses the
            // darker axis colour.
            for (auto level = bottomDb + 10.0f; level < topDb; level += 10.0f)
            {
                const auto y = yFor (level, area);
                g.setColour (level == 0.0f ? axisColour : gridColour);
                g.drawHorizontalLine (juce::roundToInt (y), area.getX(), area.getRight());

                if (juce::roundToInt (level) % 20 == 0)
                {
                    g.setColour (mutedText);
                    g.drawText ((level > 0.0f ? "+" : "") + juce::String (juce::roundToInt (level)),
                                juce::Rectangle<float> (area.getX() - 32.0f, y - 7.0f, 28.0f, 14.0f),
                                juce::Justification::centredRight);
                }
            }

            g.setColour (axisColour);
            g.drawRect (area, 1.0f);
        }

        void drawCurve (juce::Graphics& g, const StyleResponse& response, juce::Rectangle<float> area)
        {
            juce::Path curve;
            // One point per pixel column, spaced logarithmically to match xFor; each point reads
            // the nearest bin through levelAt.
            const auto steps = static_cast<int> (area.getWidth());

            for (int step = 0; step <= steps; ++step)
            {
                const auto frequency = lowestFrequency * std::pow (highestFrequency / lowestFrequency, step / static_cast<double> (steps));
                const auto point = juce::Point<float> (area.getX() + static_cast<float> (step),
                                                       yFor (response.levelAt (frequency), area));

                if (step == 0)
                    curve.startNewSubPath (point);
                else
                    curve.lineTo (point);
            }

            // The clip is saved and restored so that it does not limit what is drawn later.
            g.saveState();
            g.reduceClipRegion (area.toNearestInt());
            g.setColour (response.equaliser ? equaliserColour : impulseColour);
            g.strokePath (curve, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            g.restoreState();
        }

        void drawCell (juce::Graphics& g, const StyleResponse& response, juce::Rectangle<float> cell)
        {
            const auto titleArea = cell.removeFromTop (24.0f);
            g.setColour (textColour);
            g.setFont (juce::Font (15.0f, juce::Font::bold));
            // Title and plot are both inset 36 px, which leaves room left of the plot for the dB
            // labels drawn at x - 32.
            g.drawText (juce::String (response.style) + "  " + response.name, titleArea.withTrimmedLeft (36.0f),
                        juce::Justification::centredLeft);

            const auto plotArea = cell.withTrimmedLeft (36.0f).withTrimmedBottom (18.0f).withTrimmedRight (8.0f);
            drawGrid (g, plotArea);
            drawCurve (g, response, plotArea);
        }

        void drawHeader (juce::Graphics& g, juce::Rectangle<float> area, double sampleRate)
        {
            g.setColour (textColour);
            g.setFont (juce::Font (26.0f, juce::Font::bold));
            g.drawText ("Murmuline Effects: the twenty styles", area.removeFromTop (36.0f), juce::Justification::centredLeft);

            g.setColour (mutedText);
            g.setFont (juce::Font (15.0f));
            g.drawText ("Magnitude response measured through the processor: an impulse at " + juce::String (sampleRate / 1000.0, 1)
                          + " kHz, strength 100 %, mix 100 %, lo-fi 0, 1/6-octave smoothing. "
                          + "Level in dB against the input (make-up gain included), frequency in Hz.",
                        area.removeFromTop (22.0f), juce::Justification::centredLeft);

            auto legend = area.removeFromTop (24.0f);

            for (const auto& [colour, label] : { std::pair { equaliserColour, "equaliser" }, std::pair { impulseColour, "impulse response" } })
            {
                auto swatch = legend.removeFromLeft (30.0f).withSizeKeepingCentre (22.0f, 4.0f);
                g.setColour (colour);
                g.fillRect (swatch);
                g.setColour (textColour);
                g.setFont (juce::Font (15.0f));
                g.drawText (label, legend.removeFromLeft (130.0f), juce::Justification::centredLeft);
            }
        }
    }

    float StyleResponse::levelAt (double frequency) const
    {
        // Picks the nearest bin: at 44.1 kHz, 1000 Hz gives 1000 / 1.3458 ≈ 743. The index is
        // clamped to the stored bins.
        const auto binWidth = sampleRate / fftSize;
        const auto bin = juce::jlimit (0, static_cast<int> (levelDb.size()) - 1, juce::roundToInt (frequency / binWidth));
        return levelDb[(size_t) bin];
    }

    std::vector<StyleResponse> measureStyleResponses (double sampleRate)
    {
        // Used only to count the styles; each measurement makes its own processor.
        TKMurmulineAudioProcessor reference;
        std::vector<StyleResponse> responses;

        for (int style = 0; style < numberOfStyles (reference); ++style)
            responses.push_back (measureStyle (style, sampleRate));

        return responses;
    }

    juce::Image drawStyleResponses (const std::vector<StyleResponse>& responses)
    {
        juce::Image image (juce::Image::RGB, imageWidth, imageHeight, true);
        juce::Graphics g (image);
        g.fillAll (background);

        auto area = image.getBounds().toFloat().reduced (24.0f, 20.0f);
        // The header takes 92 px. The sample rate it prints comes from the first response, or 0
        // when there are none.
        drawHeader (g, area.removeFromTop (92.0f), responses.empty() ? 0.0 : responses.front().sampleRate);

        const auto cellWidth = area.getWidth() / columns;
        const auto cellHeight = area.getHeight() / rows;

        for (size_t i = 0; i < responses.size(); ++i)
        {
            // Row-major order: index 5 goes to column 1 of row 1.
            const auto column = static_cast<float> (static_cast<int> (i) % columns);
            const auto row = static_cast<float> (static_cast<int> (i) / columns);
            const juce::Rectangle<float> cell (area.getX() + column * cellWidth, area.getY() + row * cellHeight,
                                               cellWidth, cellHeight);
            drawCell (g, responses[i], cell.reduced (6.0f, 4.0f));
        }

        return image;
    }
}
