/*
 * Checks the editor's knob and horizontal-slider look-and-feels by painting real juce::Slider
 * objects into transparent ARGB images and sampling pixels at positions the tests compute
 * themselves. paintSlider renders one slider with a given look-and-feel and value. pixel,
 * ringBrightness and thumbCentre turn knob geometry into sample points, and expectKnobDrawing
 * combines them to check body, ring and dot at three values. Other tests check the colours each
 * look-and-feel reports, how colours set on the slider itself are treated, that the horizontal
 * look-and-feel draws only the horizontal style, and that knobs keep the standard layout the
 * sampled geometry relies on.
 */
#include "PluginEditor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    // The opaque body colour the knob tests compare against exactly; isBody accepts no
    // anti-aliased shade, so it is only sampled well inside the disc.
    const juce::Colour knobBody { 0xff096e00 };
    // Opaque grey of the horizontal track to the right of the thumb; compared exactly, so samples
    // stay on the track's centre row.
    const juce::Colour trackGrey { 0xff8a8a8a };

    // Paints a slider as the framework would inside the editor: its own paint, its look-and-feel.
    juce::Image paintSlider (juce::LookAndFeel& lookAndFeel, juce::Slider::SliderStyle style,
                             int width, int height, double proportion)
    {
        juce::Slider slider;
        slider.setSliderStyle (style);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        // With range 0 to 100 and no skew set, proportion times 100 makes the slider's own
        // proportion equal the argument, e.g. 0.5 gives value 50.
        slider.setRange (0.0, 100.0);
        slider.setValue (proportion * 100.0, juce::dontSendNotification);
        slider.setLookAndFeel (&lookAndFeel);
        slider.setSize (width, height);

        // Cleared to transparent so any pixel the look-and-feel leaves alone reads alpha 0, which
        // the isTransparent checks rely on.
        juce::Image image (juce::Image::ARGB, width, height, true);
        {
            // The Graphics context lives only inside this block, so it is gone before the image is
            // returned and read.
            juce::Graphics g (image);
            slider.paintEntireComponent (g, false);
        }
        // Detaches the caller's look-and-feel before the local slider is destroyed; the caller
        // keeps ownership of it.
        slider.setLookAndFeel (nullptr);
        return image;
    }

    // Requires full opacity, so anti-aliased edge pixels of a white shape fail; callers sample a
    // pixel or more inside an edge.
    bool isWhite (juce::Colour c)       { return c.getAlpha() == 255 && c.getRed() == 255 && c.getGreen() == 255 && c.getBlue() == 255; }
    bool isBody (juce::Colour c)        { return c == knobBody; }
    bool isTransparent (juce::Colour c) { return c.getAlpha() == 0; }

    juce::Colour pixel (const juce::Image& image, float x, float y)
    {
        // Floors rather than rounds, so a float position picks the pixel whose square contains it,
        // e.g. 126.5 maps to 126.
        return image.getPixelAt ((int) std::floor (x), (int) std::floor (y));
    }

    // How bright the rim gets around an angle, as red over black: the body's red is 9, the
    // white ring's anti-aliased pixels reach about 90 on the diagonals and more elsewhere.
    int ringBrightness (const juce::Image& image, float cx, float cy, float radius, float angle)
    {
        int best = 0;

        // Thirteen samples, 0.25 px apart, across a 3 px band centred on the radius, so the ring
        // is found even when anti-aliased or slightly off the nominal radius.
        for (float r = radius - 1.5f; r <= radius + 1.5f; r += 0.25f)
        {
            // The angle runs clockwise from twelve o'clock: angle 0 samples straight up, a quarter
            // turn samples to the right.
            const auto c = pixel (image, cx + r * std::sin (angle), cy - r * std::cos (angle));
            // Red is weighted by alpha so a faint fringe counts less than an opaque pixel; taking
            // the maximum makes one bright sample enough.
            best = juce::jmax (best, juce::roundToInt (c.getRed() * c.getFloatAlpha()));
        }

        return best;
    }

    // Where a knob of a given square size is expected to put its dot: arcRadius is the distance of
    // the dot's centre from the knob centre, thumbDiameter the dot's width.
    struct KnobGeometry
    {
        const char* name;
        int size;
        float arcRadius;     // where the dot travels
        float thumbDiameter;
    };

    // Sizes of the editor's knobs and the geometry their drawing works out for them.
    const KnobGeometry largeKnob { "large", 158, 138.0f / 2.2f - 8.0f * 0.5f, 8.0f * 2.2f };
    // In each knob the first term is size minus 20 over 2.2 (138, 52, 36): large gives 62.73 - 4 =
    // 58.73 px and a 17.6 px dot, small 21.24 px and 11.2 px, network 13.96 px.
    const KnobGeometry smallKnob { "small", 72, 52.0f / 2.2f - 8.0f * 0.3f, 8.0f * 1.4f };

    // The Codec and Packet Loss knobs: the small drawing at 56 px, where the ring is still 8 px wide.
    const KnobGeometry networkKnob { "network", 56, 36.0f / 2.2f - 8.0f * 0.3f, 8.0f * 1.4f };

    // Maps a proportion onto an arc from 1.2 pi to 2.8 pi, clockwise from the top, and subtracts
    // half pi so cos and sin give screen x and y with y pointing down. Large knob traced: 0 gives
    // 0.7 pi, dot near (44.5, 126.5), lower left; 0.5 gives 1.5 pi, (79, 20.3), top; 1 gives 2.3
    // pi, near (113.5, 126.5), lower right.
    juce::Point<float> thumbCentre (const KnobGeometry& knob, double proportion)
    {
        const auto start = juce::MathConstants<float>::pi * 1.2f;
        const auto end = juce::MathConstants<float>::pi * 2.8f;
        const auto angle = start + (float) proportion * (end - start) - juce::MathConstants<float>::halfPi;
        const auto centre = (float) knob.size * 0.5f;
        return { centre + knob.arcRadius * std::cos (angle), centre + knob.arcRadius * std::sin (angle) };
    }

    // For each value checks body at the centre, transparent corners, the ring at eight angles, the
    // dot at its own position and body at the other two, then the dot's extent.
    void expectKnobDrawing (juce::LookAndFeel& lookAndFeel, const KnobGeometry& knob)
    {
        // Minimum, middle and maximum; reused below as the candidate dot positions.
        const double proportions[] = { 0.0, 0.5, 1.0 };
        const auto centre = (float) knob.size * 0.5f;

        for (auto proportion : proportions)
        {
            // Labels every failure below with the knob name and value, since the same assertions
            // repeat for each value.
            SCOPED_TRACE (std::string (knob.name) + " knob at proportion " + std::to_string (proportion));
            const auto image = paintSlider (lookAndFeel, juce::Slider::RotaryVerticalDrag, knob.size, knob.size, proportion);

            EXPECT_TRUE (isBody (pixel (image, centre, centre)));
            // The corners lie outside the inscribed disc, so nothing may be drawn there.
            EXPECT_TRUE (isTransparent (image.getPixelAt (0, 0)));
            EXPECT_TRUE (isTransparent (image.getPixelAt (knob.size - 1, knob.size - 1)));

            // The white ring around the body disc (left 1, top 1, size - 2), all the way round.
            for (int step = 0; step < 8; ++step)
                EXPECT_GT (ringBrightness (image, centre, centre, centre - 1.0f,
                                           (float) step * juce::MathConstants<float>::twoPi / 8.0f), 60)
                    << "ring at eighth " << step;

            // The white dot sits where the value is, and nowhere the other values would put it.
            for (auto other : proportions)
            {
                const auto dot = thumbCentre (knob, other);
                const auto c = pixel (image, dot.x, dot.y);

                // Both sides come from the same array, so exact double equality matches the
                // current value exactly once.
                if (other == proportion)
                {
                    EXPECT_TRUE (isWhite (c)) << "no dot at " << dot.x << ", " << dot.y;
                }
                else
                {
                    // Body colour here shows the dot is drawn once and the arc stays invisible.
                    EXPECT_TRUE (isBody (c)) << "unexpected dot at " << dot.x << ", " << dot.y;
                }
            }

            const auto dot = thumbCentre (knob, proportion);
            // Samples 1.5 px inside the dot's left and right edges, which must be white, and 1.5
            // px beyond its top and bottom, which must be body: 7.3 and 10.3 px from the centre on
            // the large knob.
            const auto inside = knob.thumbDiameter * 0.5f - 1.5f;
            const auto outside = knob.thumbDiameter * 0.5f + 1.5f;
            EXPECT_TRUE (isWhite (pixel (image, dot.x - inside, dot.y)));
            EXPECT_TRUE (isWhite (pixel (image, dot.x + inside, dot.y)));
            EXPECT_TRUE (isBody (pixel (image, dot.x, dot.y - outside)));
            EXPECT_TRUE (isBody (pixel (image, dot.x, dot.y + outside)));
        }
    }
}

// Opaque white thumb, while outline and fill have alpha 0, so any standard arc drawn with them is
// invisible and only the dot shows.
TEST (LookAndFeelTest, KnobColoursLeaveOnlyTheDotVisibleOnTheArc)
{
    LargeKnobLookAndFeel large;
    SmallKnobLookAndFeel small;

    // Both are cast to the base pointer so one initializer list can hold the two different
    // look-and-feel types.
    for (juce::LookAndFeel* lookAndFeel : { static_cast<juce::LookAndFeel*> (&large), static_cast<juce::LookAndFeel*> (&small) })
    {
        EXPECT_EQ (lookAndFeel->findColour (juce::Slider::thumbColourId), juce::Colour (0xffffffff));
        EXPECT_EQ (lookAndFeel->findColour (juce::Slider::rotarySliderOutlineColourId), juce::Colour (0x00ffffff));
        EXPECT_EQ (lookAndFeel->findColour (juce::Slider::rotarySliderFillColourId), juce::Colour (0x00ffffff));
    }
}

// Only the colours the look-and-feel reports; the test with colours set on the slider shows these
// are what get drawn.
TEST (LookAndFeelTest, HorizontalSliderColoursAreGreyTrackWhiteFillWhiteThumb)
{
    HorizontalSliderLookAndFeel horizontal;
    EXPECT_EQ (horizontal.findColour (juce::Slider::trackColourId), juce::Colour (0xff8a8a8a));
    EXPECT_EQ (horizontal.findColour (juce::Slider::backgroundColourId), juce::Colour (0xffffffff));
    EXPECT_EQ (horizontal.findColour (juce::Slider::thumbColourId), juce::Colour (0xffffffff));
}

TEST (LookAndFeelTest, LargeKnobDrawsBodyRingAndDotAtMinimumMiddleAndMaximum)
{
    LargeKnobLookAndFeel lookAndFeel;
    expectKnobDrawing (lookAndFeel, largeKnob);
}

TEST (LookAndFeelTest, SmallKnobDrawsBodyRingAndDotAtMinimumMiddleAndMaximum)
{
    SmallKnobLookAndFeel lookAndFeel;
    expectKnobDrawing (lookAndFeel, smallKnob);
    // One look-and-feel checked at two sizes, so its drawing must scale with the slider rather
    // than use fixed pixel sizes.
    expectKnobDrawing (lookAndFeel, networkKnob);
}

TEST (LookAndFeelTest, KnobDotIsLowerLeftAtMinimumTopAtMiddleLowerRightAtMaximum)
{
    struct Case { double proportion; bool left; bool right; bool above; bool below; };
    // A 1 px dead zone around the centre means the middle dot, whose x equals the centre up to
    // rounding, counts as neither left nor right.
    const Case cases[] = { { 0.0, true, false, false, true }, { 0.5, false, false, true, false }, { 1.0, false, true, false, true } };

    // Checks thumbCentre alone, pinning the angle convention the pixel tests depend on.
    for (const auto* knob : { &largeKnob, &smallKnob, &networkKnob })
    {
        for (const auto& c : cases)
        {
            const auto dot = thumbCentre (*knob, c.proportion);
            const auto centre = (float) knob->size * 0.5f;
            EXPECT_EQ (dot.x < centre - 1.0f, c.left);
            EXPECT_EQ (dot.x > centre + 1.0f, c.right);
            EXPECT_EQ (dot.y < centre - 1.0f, c.above);
            EXPECT_EQ (dot.y > centre + 1.0f, c.below);
        }
    }
}

TEST (LookAndFeelTest, KnobSmallerThanTwentyPixelsStillDrawsBodyAndRing)
{
    SmallKnobLookAndFeel small;
    LargeKnobLookAndFeel large;

    for (juce::LookAndFeel* lookAndFeel : { static_cast<juce::LookAndFeel*> (&small), static_cast<juce::LookAndFeel*> (&large) })
    {
        // A 16 px knob at the middle value; the ring is sampled at radius 7 around (8, 8), half
        // the size minus 1 as for the larger knobs.
        const auto image = paintSlider (*lookAndFeel, juce::Slider::RotaryVerticalDrag, 16, 16, 0.5);

        // No dot of any size: everything inside the ring is body colour.
        for (int y = 4; y < 12; ++y)
            for (int x = 4; x < 12; ++x)
                EXPECT_TRUE (isBody (image.getPixelAt (x, y))) << x << ", " << y;

        for (int step = 0; step < 8; ++step)
            EXPECT_GT (ringBrightness (image, 8.0f, 8.0f, 7.0f, (float) step * juce::MathConstants<float>::twoPi / 8.0f), 60);
    }
}

// The invisible arcs come from the look-and-feel's defaults: a fill colour set on the slider takes
// precedence and the value arc shows. At value 1 the dot is lower right, far from the arc's top
// near (79, 20.3).
TEST (LookAndFeelTest, KnobArcsAppearWhenTheSliderGetsVisibleArcColours)
{
    LargeKnobLookAndFeel lookAndFeel;
    juce::Slider slider (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
    slider.setRange (0.0, 1.0);
    slider.setValue (1.0);
    slider.setLookAndFeel (&lookAndFeel);
    slider.setSize (158, 158);
    slider.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::red);

    juce::Image image (juce::Image::ARGB, 158, 158, true);
    {
        juce::Graphics g (image);
        slider.paintEntireComponent (g, false);
    }
    slider.setLookAndFeel (nullptr);

    // The top of the arc, far from the dot: red once the slider has its own fill colour.
    const auto top = pixel (image, 79.0f, 79.0f - largeKnob.arcRadius);
    // Full red with almost no green shows the slider's red arc, not body colour showing through.
    EXPECT_EQ (top.getRed(), 255);
    EXPECT_LT (top.getGreen(), 10);
}

TEST (LookAndFeelTest, HorizontalSliderDrawsTrackFillAndThumbAtMinimumMiddleAndMaximum)
{
    HorizontalSliderLookAndFeel lookAndFeel;

    // The standard layout insets the drawing area by the thumb radius, 11: the track runs 15 to 203.
    struct Case { double proportion; float thumbX; };
    // Thumb centres for each proportion; the middle one, 109, is the midpoint of 15 and 203.
    const Case cases[] = { { 0.0, 15.0f }, { 0.5, 109.0f }, { 1.0, 203.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("proportion " + std::to_string (c.proportion));
        const auto image = paintSlider (lookAndFeel, juce::Slider::LinearHorizontal, 218, 22, c.proportion);

        // Every fourth column between the track ends, skipping 12 px either side of the thumb so
        // its 9.9 px radius plus edge blending covers no sample; 0.5 moves to the pixel centre.
        for (int x = 16; x < 203; x += 4)
        {
            if (std::abs ((float) x + 0.5f - c.thumbX) < 12.0f)
                continue;

            const auto onTrack = image.getPixelAt (x, 10);
            // Row 10 is on the track: white fill left of the thumb, grey right; rows 7 and 14
            // staying clear confines the track to rows 8 to 13.
            EXPECT_EQ (onTrack, (float) x < c.thumbX ? juce::Colours::white : trackGrey) << "track at " << x;
            EXPECT_TRUE (isTransparent (image.getPixelAt (x, 7))) << "above the track at " << x;
            EXPECT_TRUE (isTransparent (image.getPixelAt (x, 14))) << "below the track at " << x;
        }

        // The thumb: a white disc of diameter 19.8 centred on the value at height 11.
        EXPECT_TRUE (isWhite (pixel (image, c.thumbX, 11.0f)));
        // Rows 3 and 18 lie 8 and 7 px from the thumb centre and the side samples 8.5 px, all
        // inside the 9.9 px radius; rows 0 and 21 lie 11 and 10 px away, outside it.
        EXPECT_TRUE (isWhite (pixel (image, c.thumbX, 3.0f)));
        EXPECT_TRUE (isWhite (pixel (image, c.thumbX, 18.0f)));
        EXPECT_TRUE (isWhite (pixel (image, c.thumbX - 8.5f, 11.0f)));
        EXPECT_TRUE (isWhite (pixel (image, c.thumbX + 8.5f, 11.0f)));
        EXPECT_TRUE (isTransparent (pixel (image, c.thumbX, 0.0f)));
        EXPECT_TRUE (isTransparent (pixel (image, c.thumbX, 21.5f)));

        for (const auto& other : cases)
        {
            if (other.thumbX != c.thumbX)
            {
                // No white at the other two positions shows only one thumb is painted.
                EXPECT_TRUE (isTransparent (pixel (image, other.thumbX, 3.0f))) << "thumb also at " << other.thumbX;
            }
        }

        // Nothing left of the track's start or right of its end but the thumb.
        EXPECT_TRUE (isTransparent (image.getPixelAt (2, 11)));
        // Columns 2 and 215 lie beyond the thumb's reach at either end: 15 - 9.9 = 5.1 and 203 +
        // 9.9 = 212.9.
        EXPECT_TRUE (isTransparent (image.getPixelAt (215, 11)));
    }
}

// Red, blue and green set on the slider must not show: samples still read white fill at x 40, grey
// track at x 180 and the white thumb at 109.
TEST (LookAndFeelTest, HorizontalSliderIgnoresColoursSetOnTheSlider)
{
    HorizontalSliderLookAndFeel lookAndFeel;
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setRange (0.0, 1.0);
    slider.setValue (0.5);
    slider.setColour (juce::Slider::trackColourId, juce::Colours::red);
    slider.setColour (juce::Slider::backgroundColourId, juce::Colours::blue);
    slider.setColour (juce::Slider::thumbColourId, juce::Colours::green);
    slider.setLookAndFeel (&lookAndFeel);
    slider.setSize (218, 22);

    juce::Image image (juce::Image::ARGB, 218, 22, true);
    {
        juce::Graphics g (image);
        slider.paintEntireComponent (g, false);
    }
    slider.setLookAndFeel (nullptr);

    EXPECT_EQ (image.getPixelAt (40, 10), juce::Colours::white);
    EXPECT_EQ (image.getPixelAt (180, 10), trackGrey);
    EXPECT_EQ (image.getPixelAt (109, 11), juce::Colours::white);
}

TEST (LookAndFeelTest, HorizontalSliderLookAndFeelDrawsNothingForOtherSliderStyles)
{
    HorizontalSliderLookAndFeel lookAndFeel;
    const juce::Slider::SliderStyle styles[] = { juce::Slider::LinearVertical, juce::Slider::LinearBar,
                                                 juce::Slider::LinearBarVertical, juce::Slider::TwoValueHorizontal,
                                                 juce::Slider::ThreeValueHorizontal, juce::Slider::RotaryVerticalDrag };

    // Calls drawLinearSlider directly with the horizontal layout's numbers, so only the style
    // differs between these cases and the horizontal control below.
    const auto draw = [&lookAndFeel] (juce::Slider::SliderStyle style)
    {
        juce::Slider slider (style, juce::Slider::NoTextBox);
        slider.setSize (218, 22);

        juce::Image image (juce::Image::ARGB, 218, 22, true);
        juce::Graphics g (image);
        lookAndFeel.drawLinearSlider (g, 11, 0, 196, 22, 109.0f, 11.0f, 207.0f, style, slider);
        return image;
    };

    for (auto style : styles)
    {
        const auto image = draw (style);

        // ASSERT stops at the first drawn pixel instead of reporting thousands of failures.
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                ASSERT_TRUE (isTransparent (image.getPixelAt (x, y))) << "style " << (int) style << " at " << x << ", " << y;
    }

    // The same call with the horizontal style does draw, so the loop above can fail.
    EXPECT_TRUE (isWhite (draw (juce::Slider::LinearHorizontal).getPixelAt (109, 11)));

    // A vertical slider painted as a whole gets nothing from this look-and-feel either.
    const auto vertical = paintSlider (lookAndFeel, juce::Slider::LinearVertical, 22, 218, 0.5);

    for (int y = 0; y < vertical.getHeight(); ++y)
        for (int x = 0; x < vertical.getWidth(); ++x)
            ASSERT_TRUE (isTransparent (vertical.getPixelAt (x, y))) << x << ", " << y;
}

// The pixel tests centre knobs at size / 2 and derive radii from the full size; that holds because
// both knob look-and-feels keep LookAndFeel_V4's layout, which with no text box fills the square
// exactly.
TEST (LookAndFeelTest, KnobsUseTheStandardSliderLayout)
{
    LargeKnobLookAndFeel large;
    SmallKnobLookAndFeel small;
    juce::LookAndFeel_V4 standard;

    for (auto size : { 158, 72, 56 })
    {
        juce::Slider slider (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
        slider.setSize (size, size);

        const auto expected = standard.getSliderLayout (slider).sliderBounds;
        EXPECT_EQ (large.getSliderLayout (slider).sliderBounds, expected);
        EXPECT_EQ (small.getSliderLayout (slider).sliderBounds, expected);
        EXPECT_EQ (expected, juce::Rectangle<int> (0, 0, size, size));
    }
}
