/*
 * Measures how jitter shifts the voice in time, and draws the result. The speech is laid three
 * times end to end, then passed through Opus 24k once with no jitter and once for each of three
 * spreads via hearCallAlone. VoiceAlignment::placesOf compares each jittered output with the
 * steady one, giving places in time with an offset in ms. drawJitterTraces picks a vertical reach
 * from all the offsets, then draws the axes, one median-smoothed line per trace and a legend.
 * tracedLineSeconds gives the repeated line's length, so the caller can scale the time axis to
 * match.
 */
#include "JitterAlignment.h"

#include "CallAlone.h"
#include "Parameters.h"
#include "Pictures.h"
#include "network/CodecTable.h"

#include <algorithm>
#include <cmath>

namespace murmuline
{
    namespace
    {
        constexpr int repeats = 3;
        // Jitter values in ms, one trace each; each trace takes the colour at its own index,
        // wrapping round when there are more traces than colours.
        constexpr int spreadsShown[] { 60, 120, 200 };
        const char* const codecShown = "Opus 24k";
        const juce::Colour traceColours[] { juce::Colour (0xff2a9d8f), juce::Colour (0xffe76f51), juce::Colour (0xff6a4c93) };

        juce::AudioBuffer<float> repeated (const juce::AudioBuffer<float>& speech)
        {
            // The copies are laid end to end with no gaps: 2 s of speech gives a 6 s line.
            juce::AudioBuffer<float> line (1, repeats * speech.getNumSamples());
            for (int r = 0; r < repeats; ++r)
                line.copyFrom (0, r * speech.getNumSamples(), speech, 0, 0, speech.getNumSamples());
            return line;
        }

        void drawAxes (juce::Graphics& g, juce::Rectangle<float> plot, double lineSeconds, double reachMs)
        {
            g.setFont (juce::Font (13.0f));
            // Draws one line every 20 ms from -reach to +reach. The extra 0.5 absorbs
            // floating-point drift so that +reach is still drawn. With a reach of 60 that makes
            // seven lines, -60 to +60.
            for (auto ms = -reachMs; ms <= reachMs + 0.5; ms += 20.0)
            {
                // Positive offsets go up: +reach maps to the top edge, -reach to the bottom and 0
                // to the centre.
                const auto y = plot.getCentreY() - (float) (ms / reachMs) * plot.getHeight() / 2.0f;
                // The zero line, where the voice sits just as in the steady call, is drawn darker
                // than the others.
                g.setColour (ms == 0.0 ? pictures::textColour.withAlpha (0.6f) : pictures::mutedText.withAlpha (0.2f));
                g.drawHorizontalLine (juce::roundToInt (y), plot.getX(), plot.getRight());
                g.setColour (pictures::mutedText);
                g.drawText ((ms > 0 ? "+" : "") + juce::String (ms, 0) + " ms", juce::Rectangle<float> (plot.getX() - 70, y - 8, 62, 16),
                            juce::Justification::centredRight);
            }
            // Only whole seconds are labelled, and the cast truncates, so a 6.4 s line is labelled
            // 0 s to 6 s.
            for (int second = 0; second <= (int) lineSeconds; ++second)
            {
                const auto x = plot.getX() + (float) (second / lineSeconds) * plot.getWidth();
                g.drawText (juce::String (second) + " s", juce::Rectangle<float> (x - 20, plot.getBottom() + 6, 40, 16),
                            juce::Justification::centred);
            }
            g.setColour (pictures::textColour.withAlpha (0.7f));
            // The caption sits just below the zero line, at the plot's left edge.
            g.drawText ("the latency the plug-in reports", plot.withHeight (18).withY (plot.getCentreY() + 2).reduced (6, 0),
                        juce::Justification::centredLeft);
        }

        void drawTrace (juce::Graphics& g, juce::Rectangle<float> plot, const JitterTrace& trace, juce::Colour colour,
                        double lineSeconds, double reachMs)
        {
            // Time maps linearly across the plot; offsets beyond the reach are clamped to the edge
            // rather than dropped.
            const auto pointAt = [&] (const VoiceAlignment::Place& place)
            {
                const auto clamped = juce::jlimit (-reachMs, reachMs, place.offsetMs);
                return juce::Point<float> (plot.getX() + (float) (place.seconds / lineSeconds) * plot.getWidth(),
                                           plot.getCentreY() - (float) (clamped / reachMs) * plot.getHeight() / 2.0f);
            };

            // Joined where the windows follow each other; a pause leaves a gap. Each place is
            // the median of it and its neighbours, so that a window that matched the wrong
            // syllable at a word's edge does not draw a spike.
            juce::Path path;
            const auto& places = trace.places;
            for (size_t i = 0; i < places.size(); ++i)
            {
                // The median uses the unsmoothed neighbours from places, never values already
                // smoothed. The first and last places keep their own offset.
                auto place = places[i];
                if (i > 0 && i + 1 < places.size())
                {
                    double three[] { places[i - 1].offsetMs, place.offsetMs, places[i + 1].offsetMs };
                    std::sort (std::begin (three), std::end (three));
                    place.offsetMs = three[1];
                }
                const auto point = pointAt (place);
                // Places more than 50 ms apart start a new subpath, so no line is drawn across the
                // gap.
                if (i == 0 || places[i].seconds - places[i - 1].seconds > 0.05)
                    path.startNewSubPath (point);
                else
                    path.lineTo (point);
            }
            g.setColour (colour);
            g.strokePath (path, juce::PathStrokeType (2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
    }

    // For example, 88200 samples at 44100 Hz gives 3 × 2 = 6 s.
    double tracedLineSeconds (const juce::AudioBuffer<float>& speech, double sampleRate)
    {
        return repeats * speech.getNumSamples() / sampleRate;
    }

    std::vector<JitterTrace> traceJitter (const juce::AudioBuffer<float>& speech, double sampleRate)
    {
        const auto line = repeated (speech);
        const auto codec = (float) network::CodecTable::indexOf (codecShown);
        // The reference is the same line through the same codec with no jitter. The codec's own
        // delay is in both, so only the jitter's shifts remain.
        const auto steady = hearCallAlone (line, sampleRate, { { callCodecID, codec } });

        std::vector<JitterTrace> traces;
        for (const auto spread : spreadsShown)
        {
            // Only the jitter parameter differs from the steady call.
            const auto jittered = hearCallAlone (line, sampleRate, { { callCodecID, codec }, { jitterID, (float) spread } });
            traces.push_back ({ spread, VoiceAlignment::placesOf (steady.getReadPointer (0), jittered.getReadPointer (0),
                                                                  line.getNumSamples(), sampleRate) });
        }
        return traces;
    }

    juce::Image drawJitterTraces (const std::vector<JitterTrace>& traces, double lineSeconds)
    {
        constexpr int width = 1600, height = 620;
        juce::Image image (juce::Image::RGB, width, height, true);
        juce::Graphics g (image);
        g.fillAll (pictures::background);

        auto area = image.getBounds().reduced (24, 20);
        drawHeading (g, area, "Murmuline Effects: jitter",
                     "Where the voice lies over a line through " + juce::String (codecShown) + " with jitter, against the same call "
                     "without it (windowed cross-correlation, 80 ms windows). Above the line the voice comes later: the "
                     "buffer has grown around a delay spike and the voice dragged; below it, earlier: the buffer shrank "
                     "and the voice hurried.");

        // The legend strip is taken off the bottom first, so the plot keeps the rest of the area.
        auto legend = area.removeFromBottom (30);
        // Room for nearly every place; the rare farther ones are drawn at the edge.
        std::vector<double> distances;
        for (const auto& trace : traces)
            for (const auto& place : trace.places)
                distances.push_back (std::abs (place.offsetMs));
        std::sort (distances.begin(), distances.end());
        // Uses the 99th-percentile distance, not the largest: with 201 places the index is 198 out
        // of 0..200. With no places at all, the distance is 0.
        const auto farthest = distances.empty() ? 0.0 : distances[(size_t) (0.99 * (double) (distances.size() - 1))];
        // Rounded up to a multiple of 20 ms, with 40 as the least: a distance of 47 ms gives 60,
        // and one of 12 ms gives 40.
        const auto reachMs = juce::jmax (40.0, 20.0 * std::ceil (farthest / 20.0));

        // The 80 px trimmed on the left hold the ms labels, which are drawn from plot.getX() - 70.
        const auto plot = area.withTrimmedLeft (80).withTrimmedRight (12).withTrimmedBottom (28).toFloat();
        g.setColour (juce::Colours::white);
        g.fillRect (plot);
        drawAxes (g, plot, lineSeconds, reachMs);

        for (size_t i = 0; i < traces.size(); ++i)
        {
            const auto colour = traceColours[i % std::size (traceColours)];
            drawTrace (g, plot, traces[i], colour, lineSeconds, reachMs);

            // Legend entries are 220 px wide; the first is pushed in 80 px so it lines up with the
            // plot's left edge.
            auto entry = legend.removeFromLeft (220).withTrimmedLeft (i == 0 ? 80 : 0);
            g.setColour (colour);
            g.fillRect (entry.removeFromLeft (28).withSizeKeepingCentre (24, 4));
            g.setColour (pictures::textColour);
            g.setFont (juce::Font (15.0f));
            g.drawText (juce::String (traces[i].jitterMs) + " ms of jitter", entry.withTrimmedLeft (8), juce::Justification::centredLeft);
        }
        return image;
    }
}
