// Murmuline Effects - impulse response generator.
//
// Designs the sixteen device impulse responses shipped in resources/ from
// first principles (filter design for the small loudspeakers and the carbon
// handset, a box-room model for the phone booths), writes them as 16-bit
// stereo WAV files and reports the level each one produces inside the
// plug-in, so that switching styles does not make the output jump.
//
// Usage: generate_impulse_responses <resources-dir> [<docs-file>]
//
// Everything is deterministic: a private PRNG with fixed seeds and no
// library random distributions, so every platform writes identical files.

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

constexpr double kPi = 3.14159265358979323846;
constexpr double kSampleRate = 44100.0;
constexpr std::size_t kFrames = 22050;          // half a second per file
constexpr std::size_t kMinLastFrame = 2310;     // keep a real tail, not just a click
constexpr std::size_t kMaxLastFrame = 20326;    // leave digital silence at the end
constexpr double kSpeedOfSound = 343.0;

//==============================================================================
// Random numbers: xorshift64* plus our own Box-Muller, because the standard
// distributions are allowed to differ between library versions.
class Random
{
public:
    explicit Random (std::uint64_t seed) : state (seed != 0 ? seed : 0x9e3779b97f4a7c15ULL) {}

    std::uint64_t nextBits()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545f4914f6cdd1dULL;
    }

    // Uniform in (0, 1]; never 0 so the logarithm below is safe.
    double nextUniform() { return static_cast<double> ((nextBits() >> 11) + 1) * 0x1.0p-53; }

    double nextGaussian()
    {
        if (hasSpare)
        {
            hasSpare = false;
            return spare;
        }

        const auto radius = std::sqrt (-2.0 * std::log (nextUniform()));
        const auto angle = 2.0 * kPi * nextUniform();
        spare = radius * std::sin (angle);
        hasSpare = true;
        return radius * std::cos (angle);
    }

private:
    std::uint64_t state;
    double spare = 0.0;
    bool hasSpare = false;
};

//==============================================================================
// Second-order sections (bilinear-transform designs), transposed direct form II.
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double s1 = 0.0, s2 = 0.0;

    double process (double x)
    {
        const auto y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
};

Biquad makeBiquad (double b0, double b1, double b2, double a0, double a1, double a2)
{
    Biquad q;
    q.b0 = b0 / a0;
    q.b1 = b1 / a0;
    q.b2 = b2 / a0;
    q.a1 = a1 / a0;
    q.a2 = a2 / a0;
    return q;
}

double omegaOf (double hz) { return 2.0 * kPi * hz / kSampleRate; }

Biquad lowPass (double hz, double q)
{
    const auto w = omegaOf (hz), alpha = std::sin (w) / (2.0 * q), c = std::cos (w);
    return makeBiquad ((1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

Biquad highPass (double hz, double q)
{
    const auto w = omegaOf (hz), alpha = std::sin (w) / (2.0 * q), c = std::cos (w);
    return makeBiquad ((1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

Biquad bandPass (double hz, double q)
{
    const auto w = omegaOf (hz), alpha = std::sin (w) / (2.0 * q), c = std::cos (w);
    return makeBiquad (alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

// Peaking section: boosts are minimum phase, so resonances ring after the
// onset instead of smearing ahead of it.
Biquad peaking (double hz, double q, double gainDb)
{
    const auto w = omegaOf (hz), alpha = std::sin (w) / (2.0 * q), c = std::cos (w);
    const auto a = std::pow (10.0, gainDb / 40.0);
    return makeBiquad (1.0 + alpha * a, -2.0 * c, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * c, 1.0 - alpha / a);
}

struct FilterChain
{
    std::vector<Biquad> sections;

    double process (double x)
    {
        for (auto& s : sections)
            x = s.process (x);
        return x;
    }

    std::vector<double> run (const std::vector<double>& input) const
    {
        auto copy = *this;  // fresh state for every signal
        std::vector<double> out (input.size());
        for (std::size_t n = 0; n < input.size(); ++n)
            out[n] = copy.process (input[n]);
        return out;
    }
};

// Butterworth of even order as a cascade of second-order sections.
void addButterworth (FilterChain& chain, double hz, int order, bool isHighPass)
{
    for (int k = 1; k <= order / 2; ++k)
    {
        const auto q = 1.0 / (2.0 * std::cos (static_cast<double> (2 * k - 1) * kPi / (2.0 * order)));
        chain.sections.push_back (isHighPass ? highPass (hz, q) : lowPass (hz, q));
    }
}

//==============================================================================
// Small helpers on signals.
double dbToGain (double db) { return std::pow (10.0, db / 20.0); }

double peakOf (const std::vector<double>& x)
{
    double peak = 0.0;
    for (auto v : x)
        peak = std::max (peak, std::abs (v));
    return peak;
}

// Exponential decay reaching -60 dB after rt60 seconds.
double decayAt (std::size_t frame, double rt60)
{
    return std::pow (10.0, -3.0 * static_cast<double> (frame) / (rt60 * kSampleRate));
}

// Half-cosine fade over the last part, then hard zero: the file must end in
// true digital silence, not in a truncated step.
void fadeOut (std::vector<double>& x, std::size_t fadeStart, std::size_t lastFrame)
{
    for (std::size_t n = 0; n < x.size(); ++n)
    {
        if (n > lastFrame)
            x[n] = 0.0;
        else if (n > fadeStart)
            x[n] *= 0.5 + 0.5 * std::cos (kPi * static_cast<double> (n - fadeStart)
                                                / static_cast<double> (lastFrame + 1 - fadeStart));
    }
}

std::vector<double> gaussianNoise (Random& random, std::size_t length)
{
    std::vector<double> x (length);
    for (auto& v : x)
        v = random.nextGaussian();
    return x;
}

//==============================================================================
// Phones, tablets and the desk handset: a band-limited small transducer.
//
// High-pass = the driver's acoustic cut-off (small cone, tiny back volume),
// peaks = driver / enclosure / port resonances and the grille cavity,
// low-pass = cone break-up and grille losses. A faint noisy "body" tail
// follows, as the chassis and the hand around it keep radiating a little.
struct Resonance
{
    double hz, q, gainDb;
};

struct SpeakerDesign
{
    int fileNumber;
    const char* style;
    double makeUpDb;
    double highPassHz;
    int highPassOrder;
    double lowPassHz;
    int lowPassOrder;
    std::vector<Resonance> resonances;
    double bodyLevelDb;    // body tail start level, relative to the direct peak
    double bodyRt60;       // seconds for the body tail to fall 60 dB
    std::size_t lastFrame; // hard end of the response
    std::uint64_t seed;
};

const std::vector<SpeakerDesign>& speakerDesigns()
{
    // Make-up gains are fixed by the plug-in; the shapes below are chosen so
    // each device lands near the same loudness with speech.
    // Columns: file, style, make-up dB, high-pass Hz + order, low-pass Hz +
    // order, resonances { Hz, Q, dB }, body tail dB + RT60 s, last frame, seed.
    static const std::vector<SpeakerDesign> designs {
        // Carbon-microphone desk handset: narrow 300-3400 Hz band, the carbon
        // button and receiver diaphragm each add a strong resonance.
        { 1, "Classic 3", 8.46, 300.0, 4, 3400.0, 4,
          { { 620.0, 2.2, 9.0 }, { 1150.0, 3.5, 8.0 }, { 2500.0, 4.0, 3.0 } },
          -42.0, 0.09, 3400, 101 },
        // Large tablet: four drivers in a big chassis, lowest cut-off.
        { 2, "iPad Pro", 13.3, 260.0, 4, 9500.0, 2,
          { { 380.0, 1.4, 5.0 }, { 2600.0, 1.6, 3.0 } },
          -40.0, 0.12, 5200, 102 },
        { 3, "iPhone 12 Pro", 14.13, 400.0, 4, 9000.0, 4,
          { { 650.0, 2.2, 7.0 }, { 3300.0, 3.0, 6.0 } },
          -44.0, 0.08, 3900, 103 },
        { 4, "iPhone 12", 17.31, 520.0, 4, 10500.0, 2,
          { { 1100.0, 1.8, 6.0 }, { 3400.0, 2.2, 5.0 } },
          -43.0, 0.07, 3600, 104 },
        // Smallest iPhone: its cut-off sits above the bigger models', and most
        // of its energy is in one strong driver resonance just above it ("boxy").
        { 5, "iPhone 13 Mini", 13.06, 740.0, 4, 6500.0, 4,
          { { 900.0, 2.0, 13.0 }, { 3100.0, 3.5, 2.0 } },
          -45.0, 0.07, 3300, 105 },
        { 6, "iPhone 13 Pro", 13.19, 450.0, 2, 13000.0, 2,
          { { 520.0, 1.4, 10.0 }, { 1700.0, 1.2, 4.0 }, { 6000.0, 2.5, 5.0 } },
          -41.0, 0.1, 4300, 106 },
        { 7, "iPhone 13", 11.05, 500.0, 4, 8000.0, 4,
          { { 720.0, 2.5, 13.0 }, { 2800.0, 2.5, 2.0 } },
          -44.0, 0.09, 3700, 107 },
        // Older, smaller driver: lower top end.
        { 8, "iPhone SE 2015", 19.53, 600.0, 4, 6200.0, 4,
          { { 1600.0, 2.5, 8.0 }, { 3300.0, 3.0, 3.0 } },
          -46.0, 0.09, 3300, 108 },
        { 9, "iPhone SE 2021", 21.97, 700.0, 4, 10000.0, 2,
          { { 2000.0, 2.2, 6.0 }, { 4200.0, 2.8, 5.0 } },
          -45.0, 0.07, 3200, 109 },
        { 10, "OnePlus 6", 21.14, 850.0, 2, 12000.0, 4,
          { { 1300.0, 2.5, 7.0 }, { 6000.0, 3.5, 7.0 } },
          -42.0, 0.08, 3800, 110 },
        { 13, "Samsung Galaxy S4", 18.77, 650.0, 4, 7500.0, 2,
          { { 1150.0, 1.6, 6.0 }, { 2600.0, 4.0, 6.0 } },
          -44.0, 0.07, 3500, 113 },
        // Thin, bright bottom-firing speakers: cut-off high, energy in the
        // 3-10 kHz region where the front-cavity resonance lifts the tiny cone.
        { 14, "Samsung Galaxy S9", 34.71, 1100.0, 6, 14000.0, 4,
          { { 5500.0, 1.8, 15.0 }, { 9500.0, 3.0, 8.0 } },
          -40.0, 0.1, 4600, 114 },
        { 15, "Samsung Galaxy S10", 30.47, 950.0, 4, 12000.0, 4,
          { { 4200.0, 2.0, 11.0 }, { 7500.0, 3.0, 8.0 } },
          -43.0, 0.08, 4000, 115 },
        { 16, "Samsung Galaxy S10+", 27.83, 880.0, 4, 11500.0, 2,
          { { 3000.0, 1.8, 9.0 }, { 6000.0, 2.5, 7.0 } },
          -42.0, 0.09, 4400, 116 },
    };
    return designs;
}

FilterChain speakerChain (const SpeakerDesign& d)
{
    FilterChain chain;
    addButterworth (chain, d.highPassHz, d.highPassOrder, true);
    for (const auto& r : d.resonances)
        chain.sections.push_back (peaking (r.hz, r.q, r.gainDb));
    addButterworth (chain, d.lowPassHz, d.lowPassOrder, false);
    return chain;
}

std::vector<double> speakerResponse (const SpeakerDesign& d)
{
    const auto chain = speakerChain (d);

    std::vector<double> impulse (kFrames, 0.0);
    impulse[0] = 1.0;
    auto response = chain.run (impulse);

    // Body tail: enveloped noise through the same transducer, so it carries
    // the device's colour. A 1 ms attack keeps it from smearing the onset.
    Random random (d.seed);
    auto body = gaussianNoise (random, kFrames);
    const auto attack = 0.001 * kSampleRate;
    for (std::size_t n = 0; n < kFrames; ++n)
        body[n] *= std::min (1.0, static_cast<double> (n) / attack) * decayAt (n, d.bodyRt60);
    body = chain.run (body);

    const auto bodyScale = dbToGain (d.bodyLevelDb) * peakOf (response) / peakOf (body);
    for (std::size_t n = 0; n < kFrames; ++n)
        response[n] += bodyScale * body[n];

    fadeOut (response, d.lastFrame * 3 / 5, d.lastFrame);
    return response;
}

//==============================================================================
// Phone booths: a small glass/metal box. Three parts, all physical:
//  - direct sound and early reflections from an image-source model of the box
//    (one response per microphone position, so left and right differ);
//  - the box's low modes (decaying sinusoids weighted by the mode shapes at
//    source and microphone) - they dominate a booth's sound;
//  - a diffuse decorrelated tail whose high bands die faster (absorption).
struct Point
{
    double x, y, z;
};

struct BoothDesign
{
    int fileNumber;
    const char* style;
    double makeUpDb;
    Point size;               // inner dimensions, m
    Point source;
    std::array<Point, 2> mics;
    double wallReflection;    // pressure reflection factor of the panels
    double earlyMs;           // image sources are traced up to this delay
    double modeLevel;         // modal sum scale, relative to the direct sound
    double modeMaxHz;
    double rt60Low, rt60Mid, rt60High;
    std::array<double, 3> diffuseLevels; // low / mid / high band, relative to the direct sound
    double highPassHz;        // what the booth microphone still picks up
    double lowPassHz;
    std::size_t lastFrame;
    std::uint64_t seed;
};

const std::vector<BoothDesign>& boothDesigns()
{
    static const std::vector<BoothDesign> designs {
        // Glass booth, square footprint: hard walls, livelier mid band.
        { 11, "Phone Booth A", 2.2,
          { 0.95, 0.95, 2.25 }, { 0.45, 0.40, 1.62 },
          { Point { 0.38, 0.62, 1.55 }, Point { 0.56, 0.66, 1.57 } },
          0.86, 28.0, 0.030, 620.0, 0.34, 0.26, 0.17,
          { 0.020, 0.057, 0.028 }, 105.0, 7500.0, 18500, 1101 },
        // Deeper metal-framed booth: longer low decay, duller top.
        { 12, "Phone Booth B", -0.68,
          { 0.85, 1.10, 2.30 }, { 0.40, 0.52, 1.60 },
          { Point { 0.33, 0.78, 1.52 }, Point { 0.50, 0.83, 1.55 } },
          0.82, 30.0, 0.038, 560.0, 0.42, 0.28, 0.15,
          { 0.026, 0.045, 0.018 }, 115.0, 5500.0, 20000, 1201 },
    };
    return designs;
}

double distance (const Point& a, const Point& b)
{
    return std::sqrt ((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Linear-interpolated tap so reflection arrival times are not quantised.
void addTap (std::vector<double>& x, double delayFrames, double amplitude)
{
    const auto index = static_cast<std::size_t> (delayFrames);
    const auto frac = delayFrames - static_cast<double> (index);
    if (index + 1 >= x.size())
        return;
    x[index] += amplitude * (1.0 - frac);
    x[index + 1] += amplitude * frac;
}

// Image sources of a rectangular box; amplitudes relative to the direct path
// (1/r spreading, one reflection factor per wall bounce).
void addImageSources (std::vector<double>& x, const BoothDesign& d, const Point& mic, double timeOrigin)
{
    const auto direct = distance (d.source, mic);
    const auto maxDistance = d.earlyMs * 0.001 * kSpeedOfSound;
    const std::array<double, 3> room { d.size.x, d.size.y, d.size.z };
    const std::array<double, 3> src { d.source.x, d.source.y, d.source.z };
    std::array<int, 3> range {};
    for (std::size_t a = 0; a < 3; ++a)
        range[a] = static_cast<int> (std::ceil (maxDistance / (2.0 * room[a]))) + 1;

    for (int l = -range[0]; l <= range[0]; ++l)
        for (int m = -range[1]; m <= range[1]; ++m)
            for (int n = -range[2]; n <= range[2]; ++n)
                for (int parity = 0; parity < 8; ++parity)
                {
                    const std::array<int, 3> cell { l, m, n };
                    std::array<double, 3> pos {};
                    int bounces = 0;
                    for (std::size_t a = 0; a < 3; ++a)
                    {
                        const int u = (parity >> a) & 1;
                        pos[a] = (u != 0 ? -src[a] : src[a]) + 2.0 * cell[a] * room[a];
                        bounces += std::abs (cell[a] - u) + std::abs (cell[a]);
                    }

                    const auto r = distance ({ pos[0], pos[1], pos[2] }, mic);
                    if (r > maxDistance)
                        continue;

                    const auto amplitude = std::pow (d.wallReflection, bounces) * direct / r;
                    addTap (x, (r / kSpeedOfSound) * kSampleRate - timeOrigin, amplitude);
                }
}

double modeShape (const std::array<int, 3>& order, const Point& size, const Point& p)
{
    return std::cos (order[0] * kPi * p.x / size.x)
         * std::cos (order[1] * kPi * p.y / size.y)
         * std::cos (order[2] * kPi * p.z / size.z);
}

// Decay time interpolated on a log-frequency axis between the band values.
double rt60At (const BoothDesign& d, double hz)
{
    if (hz <= 250.0)
        return d.rt60Low;
    if (hz >= 4000.0)
        return d.rt60High;
    if (hz <= 1000.0)
        return d.rt60Low + (d.rt60Mid - d.rt60Low) * std::log2 (hz / 250.0) / 2.0;
    return d.rt60Mid + (d.rt60High - d.rt60Mid) * std::log2 (hz / 1000.0) / 2.0;
}

void addRoomModes (std::vector<double>& x, const BoothDesign& d, const Point& mic, Random& random)
{
    const auto maxOrder = [&] (double length) { return static_cast<int> (2.0 * length * d.modeMaxHz / kSpeedOfSound); };

    for (int i = 0; i <= maxOrder (d.size.x); ++i)
        for (int j = 0; j <= maxOrder (d.size.y); ++j)
            for (int k = 0; k <= maxOrder (d.size.z); ++k)
            {
                const auto hz = 0.5 * kSpeedOfSound * std::sqrt ((i / d.size.x) * (i / d.size.x)
                                                                 + (j / d.size.y) * (j / d.size.y)
                                                                 + (k / d.size.z) * (k / d.size.z));
                if (hz <= 0.0 || hz > d.modeMaxHz)
                    continue;

                const std::array<int, 3> order { i, j, k };
                const auto weight = d.modeLevel * modeShape (order, d.size, d.source) * modeShape (order, d.size, mic);
                // Panels are not perfectly rigid: scatter each mode's phase a little.
                const auto phase = 0.4 * (random.nextUniform() - 0.5);
                const auto rt60 = rt60At (d, hz);
                for (std::size_t n = 0; n < x.size(); ++n)
                    x[n] += weight * std::sin (omegaOf (hz) * static_cast<double> (n) + phase) * decayAt (n, rt60);
            }
}

void addDiffuseTail (std::vector<double>& x, const BoothDesign& d, Random& random, double onsetFrames)
{
    const std::array<Biquad, 3> bands { lowPass (600.0, 0.7071), bandPass (1100.0, 0.7), bandPass (3500.0, 0.7) };
    const std::array<double, 3> rt60 { d.rt60Low, d.rt60Mid, d.rt60High };

    for (std::size_t b = 0; b < 3; ++b)
    {
        auto noise = gaussianNoise (random, x.size());
        for (std::size_t n = 0; n < x.size(); ++n)
        {
            // Reflection density builds up quickly in a box this small.
            const auto buildUp = std::min (1.0, static_cast<double> (n) / onsetFrames);
            noise[n] *= d.diffuseLevels[b] * buildUp * buildUp * decayAt (n, rt60[b]);
        }
        FilterChain band;
        band.sections.push_back (bands[b]);
        noise = band.run (noise);
        for (std::size_t n = 0; n < x.size(); ++n)
            x[n] += noise[n];
    }
}

std::array<std::vector<double>, 2> boothResponse (const BoothDesign& d)
{
    // Time zero is the earliest direct arrival, so the file starts at once.
    const auto timeOrigin = std::min (distance (d.source, d.mics[0]), distance (d.source, d.mics[1]))
                          / kSpeedOfSound * kSampleRate;

    FilterChain pickup;
    addButterworth (pickup, d.highPassHz, 2, true);
    addButterworth (pickup, d.lowPassHz, 2, false);

    std::array<std::vector<double>, 2> channels;
    for (std::size_t c = 0; c < 2; ++c)
    {
        Random random (d.seed + c);
        std::vector<double> x (kFrames, 0.0);
        addImageSources (x, d, d.mics[c], timeOrigin);
        addRoomModes (x, d, d.mics[c], random);
        addDiffuseTail (x, d, random, 0.004 * kSampleRate);
        x = pickup.run (x);
        fadeOut (x, d.lastFrame / 2, d.lastFrame);
        channels[c] = std::move (x);
    }
    return channels;
}

//==============================================================================
// Quantisation and file output.
struct StereoResponse
{
    int fileNumber;
    std::string style;
    double makeUpDb;
    std::array<std::vector<std::int16_t>, 2> channels;
};

// Peak-normalise to full scale and round; anything after the hard end stays 0.
std::array<std::vector<std::int16_t>, 2> quantise (const std::array<std::vector<double>, 2>& x)
{
    const auto peak = std::max (peakOf (x[0]), peakOf (x[1]));
    const auto scale = 32767.0 / peak;

    std::array<std::vector<std::int16_t>, 2> out;
    for (std::size_t c = 0; c < 2; ++c)
    {
        out[c].resize (kFrames);
        for (std::size_t n = 0; n < kFrames; ++n)
        {
            const auto v = std::clamp (std::round (x[c][n] * scale), -32768.0, 32767.0);
            out[c][n] = static_cast<std::int16_t> (v);
        }
    }
    return out;
}

void putU32 (std::string& s, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s.push_back (static_cast<char> ((v >> (8 * i)) & 0xffu));
}

void putU16 (std::string& s, std::uint16_t v)
{
    s.push_back (static_cast<char> (v & 0xffu));
    s.push_back (static_cast<char> ((v >> 8) & 0xffu));
}

bool writeWav (const std::string& path, const std::array<std::vector<std::int16_t>, 2>& channels)
{
    const auto dataBytes = static_cast<std::uint32_t> (kFrames * 4);
    std::string bytes;
    bytes.reserve (44 + dataBytes);
    bytes += "RIFF";
    putU32 (bytes, 36 + dataBytes);
    bytes += "WAVEfmt ";
    putU32 (bytes, 16);
    putU16 (bytes, 1);   // PCM
    putU16 (bytes, 2);   // stereo
    putU32 (bytes, 44100);
    putU32 (bytes, 44100 * 4);
    putU16 (bytes, 4);
    putU16 (bytes, 16);
    bytes += "data";
    putU32 (bytes, dataBytes);
    for (std::size_t n = 0; n < kFrames; ++n)
        for (const auto& ch : channels)
            putU16 (bytes, static_cast<std::uint16_t> (ch[n]));

    std::ofstream file (path, std::ios::binary);
    file.write (bytes.data(), static_cast<std::streamsize> (bytes.size()));
    return static_cast<bool> (file);
}

//==============================================================================
// Level inside the plug-in. The convolution loads the file with trimming and
// normalisation: leading/trailing frames below -80 dBFS in every channel are
// cut, then both channels are scaled by 0.125 / sqrt(largest channel energy).
// After that comes the style's make-up gain. The level is the speech-weighted
// power gain of the resulting response.
void fft (std::vector<std::complex<double>>& a)
{
    const auto n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        auto bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }

    for (std::size_t len = 2; len <= n; len <<= 1)
    {
        const auto angle = -2.0 * kPi / static_cast<double> (len);
        for (std::size_t i = 0; i < n; i += len)
            for (std::size_t k = 0; k < len / 2; ++k)
            {
                const auto w = std::polar (1.0, angle * static_cast<double> (k));
                const auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
    }
}

// Speech-like reference: flat 100-500 Hz, -9 dB/octave above, nothing below.
double speechPower (double hz)
{
    if (hz < 100.0)
        return 0.0;
    if (hz <= 500.0)
        return 1.0;
    return std::pow (hz / 500.0, -9.0 / (10.0 * std::log10 (2.0)));
}

std::array<std::vector<double>, 2> asLoadedByPlugin (const std::array<std::vector<std::int16_t>, 2>& file, double makeUpDb)
{
    const auto threshold = static_cast<float> (std::pow (10.0, -80.0 / 20.0));
    const auto loud = [&] (std::int16_t v) { return std::abs (static_cast<float> (v) / 32768.0f) >= threshold; };

    std::size_t begin = kFrames, endTrim = kFrames;
    for (const auto& ch : file)
    {
        std::size_t first = 0, trailing = 0;
        while (first < kFrames && ! loud (ch[first]))
            ++first;
        while (trailing < kFrames && ! loud (ch[kFrames - 1 - trailing]))
            ++trailing;
        begin = std::min (begin, first);
        endTrim = std::min (endTrim, trailing);
    }
    const auto length = std::max<std::size_t> (1, kFrames - begin - endTrim);

    std::array<std::vector<double>, 2> h;
    double maxEnergy = 0.0;
    for (std::size_t c = 0; c < 2; ++c)
    {
        h[c].assign (length, 0.0);
        double energy = 0.0;
        for (std::size_t n = 0; n < length; ++n)
        {
            h[c][n] = static_cast<double> (file[c][begin + n]) / 32768.0;
            energy += h[c][n] * h[c][n];
        }
        maxEnergy = std::max (maxEnergy, energy);
    }

    const auto gain = 0.125 / std::sqrt (maxEnergy) * dbToGain (makeUpDb);
    for (auto& ch : h)
        for (auto& v : ch)
            v *= gain;
    return h;
}

double speechLevelDb (const std::vector<double>& h)
{
    constexpr std::size_t fftSize = 65536;
    std::vector<std::complex<double>> spectrum (fftSize);
    for (std::size_t n = 0; n < h.size(); ++n)
        spectrum[n] = h[n];
    fft (spectrum);

    double weighted = 0.0, reference = 0.0;
    for (std::size_t k = 0; k <= fftSize / 2; ++k)
    {
        const auto s = speechPower (static_cast<double> (k) * kSampleRate / static_cast<double> (fftSize));
        weighted += std::norm (spectrum[k]) * s;
        reference += s;
    }
    return 10.0 * std::log10 (weighted / reference);
}

//==============================================================================
// Report.
struct Report
{
    int fileNumber;
    std::string style;
    double makeUpDb, levelLeft, levelRight;
    std::size_t firstFrame, lastFrame;
    bool channelsEqual;
    bool ok;
};

Report analyse (const StereoResponse& r)
{
    Report rep { r.fileNumber, r.style, r.makeUpDb, 0.0, 0.0, kFrames, 0, true, true };

    int peak = 0;
    for (std::size_t n = 0; n < kFrames; ++n)
    {
        const auto l = r.channels[0][n], rr = r.channels[1][n];
        if (l != 0 || rr != 0)
        {
            rep.firstFrame = std::min (rep.firstFrame, n);
            rep.lastFrame = n;
        }
        rep.channelsEqual = rep.channelsEqual && l == rr;
        peak = std::max ({ peak, std::abs (static_cast<int> (l)), std::abs (static_cast<int> (rr)) });
    }

    const auto h = asLoadedByPlugin (r.channels, r.makeUpDb);
    rep.levelLeft = speechLevelDb (h[0]);
    rep.levelRight = speechLevelDb (h[1]);

    const bool isBooth = r.fileNumber == 11 || r.fileNumber == 12;
    rep.ok = peak >= 32767
          && (rep.firstFrame == 0 || rep.firstFrame == 1 || rep.firstFrame == 4)
          && rep.lastFrame >= kMinLastFrame && rep.lastFrame <= kMaxLastFrame
          && rep.channelsEqual != isBooth
          && rep.levelLeft >= -6.0 && rep.levelLeft <= 7.0
          && rep.levelRight >= -6.0 && rep.levelRight <= 7.0;
    return rep;
}

std::string formatTable (const std::vector<Report>& reports)
{
    std::ostringstream out;
    out << "| File | Style | Make-up gain (dB) | Level L (dB) | Level R (dB) | First frame | Last frame | L == R |\n"
        << "| ---: | --- | ---: | ---: | ---: | ---: | ---: | :---: |\n";
    for (const auto& r : reports)
    {
        char line[256];
        std::snprintf (line, sizeof (line), "| %02d | %s | %.2f | %+.2f | %+.2f | %zu | %zu | %s |\n",
                       r.fileNumber, r.style.c_str(), r.makeUpDb, r.levelLeft, r.levelRight,
                       r.firstFrame, r.lastFrame, r.channelsEqual ? "yes" : "no");
        out << line;
    }
    return out.str();
}

std::string documentation (const std::string& table)
{
    return "# Impulse responses\n\n"
           "`resources/impulseResponse01.wav` ... `impulseResponse16.wav` are generated by\n"
           "`tools/generate_impulse_responses.cpp`; do not edit them by hand. The generator is\n"
           "deterministic (own xorshift PRNG, own Box-Muller, fixed seeds), so rebuilding gives\n"
           "byte-identical files.\n\n"
           "## Method\n\n"
           "- **Phones, tablet, desk handset** (all but 11 and 12): an impulse run through a\n"
           "  cascade of second-order sections - a Butterworth high-pass at the driver's\n"
           "  acoustic cut-off (lowest for the tablet, highest for the thin, bright phones), peaking\n"
           "  sections for driver/enclosure resonance and upper-mid presence, and a Butterworth\n"
           "  low-pass for cone break-up and grille losses. All sections are minimum phase, so\n"
           "  the response starts at frame 0 and rings afterwards. A faint noise \"body\" tail,\n"
           "  filtered by the same chain, dies away within some 50-100 ms. Both channels are\n"
           "  identical. The \"Classic 3\" carbon handset is a narrow, peaky 300-3400 Hz band-pass.\n"
           "- **Phone booths** (11, 12): a small glass/metal box. Direct sound and early\n"
           "  reflections come from an image-source model of the box, traced separately for two\n"
           "  microphone positions (so left and right differ); the box's room modes up to about\n"
           "  600 Hz are added as decaying sinusoids weighted by the mode shapes at source and\n"
           "  microphone; a decorrelated diffuse tail in three bands decays faster at high\n"
           "  frequencies (RT60 0.34-0.42 s in the low band, 0.15-0.17 s at the top). Most of\n"
           "  the energy sits in the 100-500 Hz modes, as in a real booth.\n"
           "- Every response is faded with a half cosine and hard-cut, peak-normalised to full\n"
           "  scale and stored as 16-bit stereo, 44.1 kHz, 22,050 frames; the end of each file is\n"
           "  digital silence.\n\n"
           "## Level check\n\n"
           "The plug-in loads each file with trimming (frames below -80 dBFS at both ends are\n"
           "dropped) and normalisation (both channels scaled by 0.125 / sqrt(energy of the\n"
           "louder channel)), then applies the style's fixed make-up gain. The level below is\n"
           "the output/input RMS ratio for speech-shaped noise (flat 100-500 Hz, -9 dB/octave\n"
           "above, nothing below 100 Hz), computed from the response's 65536-point spectrum:\n"
           "`10 log10(sum |H|^2 S / sum S)`. Every style must land between -6 and +7 dB; the\n"
           "generator fails otherwise. The booths cannot go much higher with their low make-up\n"
           "gains, which is why their energy is concentrated in the low modes.\n\n"
           + table;
}

} // namespace

int main (int argc, char** argv)
{
    if (argc < 2 || argc > 3)
    {
        std::fprintf (stderr, "usage: %s <resources-dir> [<docs-file>]\n", argv[0]);
        return 2;
    }
    const std::string resourcesDir = argv[1];

    std::vector<StereoResponse> responses;
    for (const auto& d : speakerDesigns())
    {
        const auto mono = speakerResponse (d);
        responses.push_back ({ d.fileNumber, d.style, d.makeUpDb, quantise ({ mono, mono }) });
    }
    for (const auto& d : boothDesigns())
        responses.push_back ({ d.fileNumber, d.style, d.makeUpDb, quantise (boothResponse (d)) });

    std::sort (responses.begin(), responses.end(),
               [] (const auto& a, const auto& b) { return a.fileNumber < b.fileNumber; });

    bool allOk = true;
    std::vector<Report> reports;
    for (const auto& r : responses)
    {
        char name[64];
        std::snprintf (name, sizeof (name), "/impulseResponse%02d.wav", r.fileNumber);
        if (! writeWav (resourcesDir + name, r.channels))
        {
            std::fprintf (stderr, "cannot write %s%s\n", resourcesDir.c_str(), name);
            return 1;
        }
        reports.push_back (analyse (r));
        allOk = allOk && reports.back().ok;
    }

    const auto table = formatTable (reports);
    std::fputs (table.c_str(), stdout);

    if (argc == 3)
    {
        std::ofstream docs (argv[2]);
        docs << documentation (table);
        if (! docs)
        {
            std::fprintf (stderr, "cannot write %s\n", argv[2]);
            return 1;
        }
    }

    for (const auto& r : reports)
        if (! r.ok)
            std::fprintf (stderr, "impulse response %02d (%s) is out of bounds\n", r.fileNumber, r.style.c_str());

    return allOk ? 0 : 1;
}
