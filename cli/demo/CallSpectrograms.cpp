/*
 * Draws spectrograms of one noisy speech line heard through several phone codecs. hearThroughCalls
 * builds the lines: first the input itself, then, for each codec in codecsShown, one pass with
 * voice processing and DTX off and one with "Standard" voice processing and DTX on, each made
 * through hearCallAlone. drawSpectrograms lays the lines out under a heading, with the input
 * across the full width and the rest in pairs. drawSpectrogram renders each line as FFT magnitudes
 * coloured between floorDb and ceilingDb.
 */
#include "CallSpectrograms.h"

#include "CallAlone.h"

#include "Parameters.h"
#include "Pictures.h"
#include "network/CodecTable.h"
#include "network/VoiceProcessingTable.h"

#include <juce_dsp/juce_dsp.h>

namespace murmuline
{
    namespace
    {
        constexpr int fftOrder = 11;
        constexpr int fftSize = 1 << fftOrder;
        constexpr double highestFrequency = 12000.0;
        constexpr float floorDb = -110.0f;
        constexpr float ceilingDb = -30.0f;
        const char* const codecsShown[] { "AMR-NB 12.2k", "AMR-WB 12.65k", "Opus 24k" };

        juce::AudioBuffer<float> throughTheCall (const juce::AudioBuffer<float>& line, double sampleRate, int codec, bool processed)
        {
            return hearCallAlone (line, sampleRate,
                                  { { callCodecID, (float) codec },
                                    { voiceProcessingID, processed ? (float) network::VoiceProcessingTable::indexOf ("Standard") : 0.0f },
                                    { dtxID, processed ? 1.0f : 0.0f } });
        }

        // Magma-like: black through purple and orange to pale yellow.
        juce::Colour colourFor (float level)
        {
            // The level is scaled to 0 to 1 between floorDb and ceilingDb, clamped, and then
            // blended between neighbouring stops. For example, -70 dB gives 0.5, which is position
            // 2.5, halfway between the third and fourth stops.
            const auto x = juce::jlimit (0.0f, 1.0f, (level - floorDb) / (ceilingDb - floorDb));
            const juce::Colour stops[] { juce::Colour (0xff000004), juce::Colour (0xff3b0f70), juce::Colour (0xff8c2981),
                                         juce::Colour (0xffde4968), juce::Colour (0xfffe9f6d), juce::Colour (0xfffcfdbf) };
            const auto position = x * (float) (std::size (stops) - 1);
            // Clamped so the top of the range, at position 5, blends fully into the last stop
            // instead of reading past the end.
            const auto index = juce::jmin ((int) position, (int) std::size (stops) - 2);
            return stops[index].interpolatedWith (stops[index + 1], position - (float) index);
        }

        void drawSpectrogram (juce::Graphics& g, const HeardLine& line, double sampleRate, juce::Rectangle<int> area)
        {
            g.setColour (pictures::textColour);
            g.setFont (juce::Font (15.0f, juce::Font::bold));
            g.drawText (line.title, area.removeFromTop (22), juce::Justification::centredLeft);

            juce::dsp::FFT fft (fftOrder);
            juce::dsp::WindowingFunction<float> window (fftSize, juce::dsp::WindowingFunction<float>::hann, false);
            // Twice fftSize, because the frequency-only transform works in place and needs that
            // room; the frame is refilled for each column since the transform overwrites it.
            std::vector<float> frame ((size_t) fftSize * 2);
            const auto* samples = line.audio.getReadPointer (0);
            const auto length = line.audio.getNumSamples();
            // At 48 kHz this is 12000 / 48000 * 2048 = 512 bins.
            const auto binsShown = (int) (highestFrequency / sampleRate * fftSize);
            // A sine of amplitude A peaks at A * N / 2 in an N-point transform, and the Hann
            // window's mean of 0.5 halves that again, hence 4 / N.
            const auto gain = 4.0f / (float) fftSize;   // a full-scale sine reads 0 dB

            juce::Image spectrogram (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
            for (int column = 0; column < area.getWidth(); ++column)
            {
                // Frame starts spread evenly from 0 in the first column to length - fftSize in the
                // last, so the columns span the whole line.
                const auto start = (int) ((juce::int64) column * (length - fftSize) / juce::jmax (1, area.getWidth() - 1));
                std::fill (frame.begin(), frame.end(), 0.0f);
                std::copy_n (samples + start, fftSize, frame.begin());
                window.multiplyWithWindowingTable (frame.data(), (size_t) fftSize);
                fft.performFrequencyOnlyForwardTransform (frame.data());

                for (int row = 0; row < area.getHeight(); ++row)
                {
                    // Rows are flipped so that low frequencies sit at the bottom: with a height of
                    // 192 and 512 bins, the bottom row reads bin 0 and the top row reads bin 509.
                    // The clamp keeps the bin within the transform's output when binsShown exceeds
                    // fftSize / 2 at low sample rates.
                    const auto bin = juce::jlimit (0, fftSize / 2, (area.getHeight() - 1 - row) * binsShown / area.getHeight());
                    // A zero magnitude gives the -200 dB floor, which colourFor shows as its
                    // darkest colour.
                    spectrogram.setPixelAt (column, row, colourFor (juce::Decibels::gainToDecibels (frame[(size_t) bin] * gain, -200.0f)));
                }
            }

            g.drawImageAt (spectrogram, area.getX(), area.getY());
            g.setColour (pictures::mutedText);
            g.setFont (juce::Font (12.0f));
            for (const auto kilohertz : { 4, 8 })
            {
                // Each tick's height is its frequency's share of highestFrequency, and its label
                // sits left of the image, in the margin drawSpectrograms leaves.
                const auto y = area.getBottom() - (int) (kilohertz * 1000.0 / highestFrequency * area.getHeight());
                g.drawHorizontalLine (y, (float) area.getX() - 6.0f, (float) area.getX());
                g.drawText (juce::String (kilohertz) + " kHz", area.getX() - 52, y - 7, 44, 14, juce::Justification::centredRight);
            }
        }
    }

    std::vector<HeardLine> hearThroughCalls (const juce::AudioBuffer<float>& line, double sampleRate)
    {
        std::vector<HeardLine> heard;
        // The first line is the input, unchanged.
        heard.push_back ({ "The talker's microphone: speech in a noisy room", line });

        for (const auto* name : codecsShown)
        {
            const auto codec = network::CodecTable::indexOf (name);
            heard.push_back ({ juce::String (name) + ", as sent", throughTheCall (line, sampleRate, codec, false) });
            heard.push_back ({ juce::String (name) + ", Standard processing and DTX", throughTheCall (line, sampleRate, codec, true) });
        }

        return heard;
    }

    juce::Image drawSpectrograms (const std::vector<HeardLine>& lines, double sampleRate)
    {
        constexpr int width = 1600, rowHeight = 230, margin = 70;
        const auto rows = 1 + ((int) lines.size() - 1 + 1) / 2;
        juce::Image image (juce::Image::RGB, width, 110 + rows * rowHeight, true);
        juce::Graphics g (image);
        g.fillAll (pictures::background);

        auto area = image.getBounds().reduced (24, 20);
        drawHeading (g, area, "Murmuline Effects: the talker's phone",
                     "One noisy line through three codecs, as the phone sends it and with its noise suppression, gain control "
                     "and DTX (comfort noise in the pauses). Spectrograms from 0 to 12 kHz, "
                     + juce::String (floorDb, 0) + " to " + juce::String (ceilingDb, 0) + " dBFS, the call alone (strength 0).");

        for (size_t i = 0; i < lines.size(); ++i)
        {
            const auto row = i == 0 ? 0 : 1 + (int) (i - 1) / 2;
            const auto column = i == 0 ? 0 : (int) (i - 1) % 2;
            const auto cellWidth = i == 0 ? area.getWidth() : area.getWidth() / 2;
            const juce::Rectangle<int> cell (area.getX() + column * cellWidth, area.getY() + row * rowHeight, cellWidth, rowHeight);
            // The 70-pixel left margin holds the kHz labels that drawSpectrogram draws to the left
            // of each image.
            drawSpectrogram (g, lines[i], sampleRate, cell.withTrimmedLeft (margin).withTrimmedRight (12).withTrimmedBottom (16));
        }

        return image;
    }
}
