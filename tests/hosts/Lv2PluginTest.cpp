// The built LV2 bundle as LV2 hosts load it, through lilv: instantiated with the options real
// hosts pass, driven by its control ports, saved and restored through the state extension.

#include "Lv2TestHost.h"

#include <lv2/presets/presets.h>

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

using namespace lv2test;

namespace
{
    // Three seconds of voice-like sound, different in each channel.
    std::vector<std::vector<float>> voice()
    {
        std::vector<std::vector<float>> signal (2, std::vector<float> ((size_t) sampleRate * 3));
        std::mt19937 random (71);
        std::normal_distribution<float> noise (0.0f, 0.05f);

        for (size_t channel = 0; channel < 2; ++channel)
            for (size_t i = 0; i < signal[channel].size(); ++i)
            {
                const auto t = (double) i / sampleRate;
                const auto syllables = std::max (0.0, std::sin (2.0 * M_PI * (channel == 0 ? 2.7 : 3.4) * t));
                const auto pitch = channel == 0 ? 140.0 : 210.0;
                signal[channel][i] = (float) (syllables * (0.3 * std::sin (2.0 * M_PI * pitch * t) + 0.1 * std::sin (2.0 * M_PI * 3.0 * pitch * t)))
                                   + noise (random) * (float) syllables;
            }

        return signal;
    }

    double largestDifference (const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b, size_t from = 0)
    {
        double largest = 0.0;
        for (size_t channel = 0; channel < a.size(); ++channel)
            for (size_t i = from; i < a[channel].size(); ++i)
                largest = std::max (largest, (double) std::abs (a[channel][i] - b[channel][i]));
        return largest;
    }

    // A call away from every default: a mobile codec with loss, an equaliser style (a response
    // would load on a background thread, in its own time), a mix.
    void setACall (Host& host)
    {
        host.set ("callCodec", 4.0f);
        host.set ("packetLoss", 10.0f);
        host.set ("style", 3.0f);
        host.set ("mix", 70.0f);
        host.set ("output", -2.0f);
    }
}

TEST (Lv2Plugin, RendersAlikeWhateverBoundTheHostStatesAndHoweverItCutsItsBlocks)
{
    const auto signal = voice();
    Host reference;
    ASSERT_TRUE (reference.isLoaded());
    setACall (reference);
    const auto expected = reference.process (signal, { 512 });

    struct Row { const char* host; Bound form; int64_t bound; std::vector<uint32_t> blocks; };
    const Row rows[] {
        { "maxBlockLength as a 4-byte atom:Int",           Bound::int32,           512,       { 512, 37, 1, 256, 511 } },
        { "maxBlockLength as an 8-byte atom:Int (Audacity)", Bound::intInEightBytes, 512,     { 512, 100, 3 } },
        { "maxBlockLength as an atom:Long",                Bound::int64,           4096,      { 4096, 1000 } },
        { "a nominal block length only",                   Bound::nominalOnly,     256,       { 256 } },
        { "no options at all",                             Bound::none,            0,         { 3000, 64 } },
        { "a bound of 8",                                  Bound::int32,           8,         { 8, 5 } },
        { "a bound of a million",                          Bound::intInEightBytes, 1 << 20,   { 20000 } },
    };

    for (const auto& row : rows)
    {
        Host host (row.form, row.bound);
        ASSERT_TRUE (host.isLoaded()) << row.host;
        setACall (host);
        // Parts shorter than the reference's blocks round a little differently (measured 2.3e-6
        // at a bound of 8).
        EXPECT_LE (largestDifference (host.process (signal, row.blocks), expected), 1.0e-5) << row.host;
    }
}

// The host owns the values: a control it moves sets the parameter; a state restored into a new
// instance whose controls stand at their defaults (as hosts restore one) keeps the saved values.
TEST (Lv2Plugin, ControlsSetTheParametersAndTheStateKeepsThem)
{
    const auto signal = voice();
    Host plain;
    const auto untouched = plain.process (signal, { 512 });

    Host moved;
    setACall (moved);
    const auto played = moved.process (signal, { 512 });
    EXPECT_GT (largestDifference (played, untouched), 0.05) << "the controls changed nothing";

    const auto state = moved.save();
    ASSERT_NE (state, nullptr);

    Host restored;
    restored.restore (*state);
    EXPECT_EQ (restored.get ("codec"), 0.0f);
    EXPECT_LE (largestDifference (restored.process (signal, { 512 }), played), 1.0e-6);

    // A control the host moves after the restore still counts: all dry once the mix has moved
    // (after its 0.05 s ramp, and the delay line has let the last pass's end out).
    restored.set ("mix", 0.0f);
    Host dryOnly;
    setACall (dryOnly);
    dryOnly.set ("mix", 0.0f);
    EXPECT_LE (largestDifference (restored.process (signal, { 512 }), dryOnly.process (signal, { 512 }), (size_t) sampleRate / 5), 1.0e-6);
}

// Ardour hands a value set through it to the plug-in only at the next block; a session saved
// before then must still hold it.
TEST (Lv2Plugin, AStateSavedBeforeAnyBlockTookTheControlsHoldsThem)
{
    const auto signal = voice();
    Host set;
    setACall (set);
    const auto state = set.save();

    Host restored, expected;
    restored.restore (*state);
    setACall (expected);
    EXPECT_LE (largestDifference (restored.process (signal, { 512 }), expected.process (signal, { 512 })), 1.0e-6);
}

// A host sets its controls, then activates and renders at once, as Audacity applies an effect:
// the first sample already has every value (no ramp from the last ones). All dry, the output
// is the input, from the first sample.
TEST (Lv2Plugin, ControlsSetBeforeActivationHoldFromTheFirstSample)
{
    const auto signal = voice();
    Host host;
    host.set ("mix", 0.0f);
    host.set ("input", 6.0f);
    host.reactivate();
    EXPECT_LE (largestDifference (host.process (signal, { 8192 }), signal), 1.0e-6);
}

// A host with no URID map at all (lv2apply) still gets an instance that runs.
TEST (Lv2Plugin, RunsForAHostWithoutAUridMap)
{
    const LV2_Feature* none[] { nullptr };
    auto* instance = lilv_plugin_instantiate (Bundle::get().plugin, sampleRate, none);
    ASSERT_NE (instance, nullptr);

    std::vector<float> controls (lilv_plugin_get_num_ports (Bundle::get().plugin));
    lilv_plugin_get_port_ranges_float (Bundle::get().plugin, nullptr, nullptr, controls.data());
    std::vector<float> in (256, 0.25f), out (256, 0.0f);
    for (uint32_t port = 0; port < controls.size(); ++port)
        lilv_instance_connect_port (instance, port, port < 2 ? in.data() : port < 4 ? out.data() : &controls[port]);
    lilv_instance_connect_port (instance, Bundle::get().indexOf ("control"), nullptr);

    lilv_instance_activate (instance);
    lilv_instance_run (instance, 256);
    lilv_instance_deactivate (instance);
    lilv_instance_free (instance);
    EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float sample) { return std::isfinite (sample); }));
}

// The latency port follows the codec: a host reads it after every block to line tracks up.
TEST (Lv2Plugin, TheLatencyPortFollowsTheCodec)
{
    const auto signal = voice();
    const std::vector<std::vector<float>> block (2, std::vector<float> (512));
    std::map<int, float> latencies;

    for (const int codec : { 0, 4, 6, 7 })
    {
        Host host;
        host.set ("callCodec", (float) codec);
        host.process (signal, { 512 });

        // Hosts hear of a new latency from the plug-in's message thread, within a few blocks.
        for (int attempt = 0; attempt < 100 && host.reportedLatency() <= 0.0f && codec != 0; ++attempt)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
            host.process (block, { 512 });
        }

        latencies[codec] = host.reportedLatency();
    }

    EXPECT_EQ (latencies[0], 0.0f);
    for (const int codec : { 4, 6, 7 })
        EXPECT_GT (latencies[codec], 0.0f) << "codec " << codec;
    EXPECT_NE (latencies[4], latencies[7]);
}

// Every preset is a factory scene that sets all ten parameters to values their ports offer.
TEST (Lv2Plugin, EveryPresetSetsEveryParameterToAValueItsPortOffers)
{
    auto& bundle = Bundle::get();
    auto* world = bundle.world;
    auto* presetClass = lilv_new_uri (world, LV2_PRESETS__Preset);
    auto* presets = lilv_plugin_get_related (bundle.plugin, presetClass);
    std::vector<std::string> symbols;

    for (uint32_t index = 0; index < lilv_plugin_get_num_ports (bundle.plugin); ++index)
    {
        const auto* port = lilv_plugin_get_port_by_index (bundle.plugin, index);
        auto* controlClass = lilv_new_uri (world, LV2_CORE__ControlPort);
        auto* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);
        if (lilv_port_is_a (bundle.plugin, port, controlClass) && lilv_port_is_a (bundle.plugin, port, inputClass))
            symbols.emplace_back (lilv_node_as_string (lilv_port_get_symbol (bundle.plugin, port)));
        lilv_node_free (controlClass);
        lilv_node_free (inputClass);
    }

    ASSERT_EQ (symbols.size(), 12u);
    EXPECT_GE (lilv_nodes_size (presets), 10u);

    LILV_FOREACH (nodes, i, presets)
    {
        const auto* preset = lilv_nodes_get (presets, i);
        lilv_world_load_resource (world, preset);
        std::unique_ptr<LilvState, decltype (&lilv_state_free)> state (lilv_state_new_from_world (world, &bundle.urids.map, preset),
                                                                      &lilv_state_free);
        ASSERT_NE (state, nullptr) << lilv_node_as_uri (preset);
        const std::string label = lilv_state_get_label (state.get()) != nullptr ? lilv_state_get_label (state.get()) : "";
        EXPECT_FALSE (label.empty()) << lilv_node_as_uri (preset);

        struct Seen { LV2_URID floatType; std::map<std::string, float> values; } seen { bundle.urids.idOf (LV2_ATOM__Float), {} };
        lilv_state_restore (state.get(), nullptr,
                            [] (const char* symbol, void* user, const void* value, uint32_t size, uint32_t type)
                            {
                                // Ports take floats; a preset giving another type leaves the value out.
                                auto& collected = *static_cast<Seen*> (user);
                                if (size == sizeof (float) && type == collected.floatType)
                                    collected.values[symbol] = *static_cast<const float*> (value);
                            },
                            &seen, 0, nullptr);

        // The earlier codec port is set where its list (the first eleven) has the preset's codec.
        ASSERT_EQ (seen.values.count ("callCodec"), 1u) << label;
        const auto setsEarlierCodec = seen.values["callCodec"] < 11.0f;
        ASSERT_EQ (seen.values.size(), symbols.size() - (setsEarlierCodec ? 0 : 1)) << label;

        for (const auto& symbol : symbols)
        {
            if (symbol == "codec" && ! setsEarlierCodec)
            {
                EXPECT_EQ (seen.values.count (symbol), 0u) << label;
                continue;
            }

            const auto* port = bundle.port (symbol.c_str());
            LilvNode *defaultValue = nullptr, *minimum = nullptr, *maximum = nullptr;
            lilv_port_get_range (bundle.plugin, port, &defaultValue, &minimum, &maximum);
            const auto value = seen.values[symbol];
            EXPECT_GE (value, lilv_node_as_float (minimum)) << label << ": " << symbol;
            EXPECT_LE (value, lilv_node_as_float (maximum)) << label << ": " << symbol;
            lilv_node_free (defaultValue);
            lilv_node_free (minimum);
            lilv_node_free (maximum);

            if (auto* points = lilv_port_get_scale_points (bundle.plugin, port))
            {
                bool offered = false;
                LILV_FOREACH (scale_points, p, points)
                    offered = offered || lilv_node_as_float (lilv_scale_point_get_value (lilv_scale_points_get (points, p))) == value;
                EXPECT_TRUE (offered) << label << ": " << symbol << " = " << value;
                lilv_scale_points_free (points);
            }
        }
    }

    lilv_nodes_free (presets);
    lilv_node_free (presetClass);
}
