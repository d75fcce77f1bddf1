#pragma once

// A host for the built LV2 bundle, through lilv, the library most LV2 hosts use: an instance
// with every port connected and the control values a host owns. It knows the plug-in only by
// its bundle, never through the plug-in's library.

#include "Lv2Sequences.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lv2test
{
    constexpr double sampleRate = 48000.0;

    // lilv's world holding the built bundle, shared by every test.
    struct Bundle
    {
        Bundle()
        {
            auto* bundleUri = lilv_new_file_uri (world, nullptr, MURMULINE_LV2_BUNDLE "/");
            lilv_world_load_bundle (world, bundleUri);
            lilv_node_free (bundleUri);

            auto* uri = lilv_new_uri (world, MURMULINE_LV2_URI);
            plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
            lilv_node_free (uri);
        }

        ~Bundle() { lilv_world_free (world); }

        static Bundle& get()
        {
            static Bundle bundle;
            return bundle;
        }

        const LilvPort* port (const char* symbol) const
        {
            auto* node = lilv_new_string (world, symbol);
            const auto* found = lilv_plugin_get_port_by_symbol (plugin, node);
            lilv_node_free (node);
            return found;
        }

        uint32_t indexOf (const char* symbol) const { return lilv_port_get_index (plugin, port (symbol)); }

        LilvWorld* world = lilv_world_new();
        const LilvPlugin* plugin = nullptr;
        UridMap urids;
    };

    // How a host writes the block bound among its options.
    enum class Bound { int32, intInEightBytes, int64, nominalOnly, none };

    // One instance as a host holds it: every port connected, control values it owns.
    class Host
    {
    public:
        explicit Host (Bound form = Bound::int32, int64_t bound = 512)
            : bundle (Bundle::get()), boundValue (bound)
        {
            auto& urids = bundle.urids;
            const auto intType = urids.idOf (LV2_ATOM__Int);
            const auto key = urids.idOf (form == Bound::nominalOnly ? LV2_BUF_SIZE__nominalBlockLength : LV2_BUF_SIZE__maxBlockLength);

            if (form == Bound::int32)            options.push_back ({ LV2_OPTIONS_INSTANCE, 0, key, sizeof (int32_t), intType, &boundInt });
            if (form == Bound::intInEightBytes)  options.push_back ({ LV2_OPTIONS_INSTANCE, 0, key, sizeof (int64_t), intType, &boundValue });
            if (form == Bound::int64)            options.push_back ({ LV2_OPTIONS_INSTANCE, 0, key, sizeof (int64_t), urids.idOf (LV2_ATOM__Long), &boundValue });
            if (form == Bound::nominalOnly)      options.push_back ({ LV2_OPTIONS_INSTANCE, 0, key, sizeof (int32_t), intType, &boundInt });
            options.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });
            optionsFeature.data = options.data();

            featureList = { &mapFeature, &unmapFeature };
            if (form != Bound::none)
                featureList.insert (featureList.end(), { &optionsFeature, &boundedFeature });
            featureList.push_back (nullptr);

            instance = lilv_plugin_instantiate (bundle.plugin, sampleRate, featureList.data());
            if (instance == nullptr)
                return;

            const auto numPorts = lilv_plugin_get_num_ports (bundle.plugin);
            controls.assign (numPorts, 0.0f);
            lilv_plugin_get_port_ranges_float (bundle.plugin, nullptr, nullptr, controls.data());

            for (uint32_t index = 0; index < numPorts; ++index)
                if (! std::isnan (controls[index]))
                    lilv_instance_connect_port (instance, index, &controls[index]);

            emptySequence.atom = { sizeof (LV2_Atom_Sequence_Body), urids.idOf (LV2_ATOM__Sequence) };
            controlPort = bundle.indexOf ("control");
            lilv_instance_connect_port (instance, controlPort, &emptySequence);
            lilv_instance_connect_port (instance, bundle.indexOf ("latency"), &latency);
            lilv_instance_activate (instance);
        }

        ~Host()
        {
            if (instance != nullptr)
            {
                lilv_instance_deactivate (instance);
                lilv_instance_free (instance);
            }
        }

        bool isLoaded() const { return instance != nullptr; }

        // As a host does between two renders: the controls it set since take effect from the
        // activation on.
        void reactivate()
        {
            lilv_instance_deactivate (instance);
            lilv_instance_activate (instance);
        }
        LV2_Handle handle() const { return lilv_instance_get_handle (instance); }

        void set (const char* symbol, float value) { controls[bundle.indexOf (symbol)] = value; }
        float get (const char* symbol) const       { return controls[bundle.indexOf (symbol)]; }
        float reportedLatency() const              { return latency; }

        // Events for the control port in the next block only, as a host sends the transport.
        void sendInTheNextBlock (const LV2_Atom_Sequence* events) { pendingEvents = events; }

        // Runs the stereo signal through in blocks of the given lengths, taken in turn.
        std::vector<std::vector<float>> process (const std::vector<std::vector<float>>& input, const std::vector<uint32_t>& blocks)
        {
            const auto length = (uint32_t) input[0].size();
            std::vector<std::vector<float>> output (2, std::vector<float> (length));

            for (uint32_t start = 0, turn = 0; start < length; start += blocks[turn++ % blocks.size()])
                run (input, output, start, std::min (blocks[turn % blocks.size()], length - start));

            return output;
        }

        // One block, from and into the caller's buffers: the host's side allocates nothing.
        void run (const std::vector<std::vector<float>>& input, std::vector<std::vector<float>>& output, uint32_t start, uint32_t count)
        {
            for (uint32_t channel = 0; channel < 2; ++channel)
            {
                lilv_instance_connect_port (instance, channel, const_cast<float*> (input[channel].data() + start));
                lilv_instance_connect_port (instance, 2 + channel, output[channel].data() + start);
            }

            lilv_instance_connect_port (instance, controlPort, const_cast<LV2_Atom_Sequence*> (pendingEvents != nullptr ? pendingEvents : &emptySequence));
            pendingEvents = nullptr;
            lilv_instance_run (instance, count);
        }

        // The plug-in's state, as Ardour keeps it: without the port values.
        std::unique_ptr<LilvState, decltype (&lilv_state_free)> save() const
        {
            return { lilv_state_new_from_instance (bundle.plugin, instance, &bundle.urids.map, nullptr, nullptr, nullptr, nullptr,
                                                   nullptr, nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr),
                     &lilv_state_free };
        }

        void restore (const LilvState& state) { lilv_state_restore (&state, instance, nullptr, nullptr, 0, nullptr); }

    private:
        Bundle& bundle;
        int64_t boundValue;
        int32_t boundInt = (int32_t) boundValue;
        std::vector<LV2_Options_Option> options;
        LV2_Feature mapFeature { LV2_URID__map, &bundle.urids.map };
        LV2_Feature unmapFeature { LV2_URID__unmap, &bundle.urids.unmap };
        LV2_Feature optionsFeature { LV2_OPTIONS__options, nullptr };
        LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        std::vector<const LV2_Feature*> featureList;
        LilvInstance* instance = nullptr;
        std::vector<float> controls;
        LV2_Atom_Sequence emptySequence {};
        const LV2_Atom_Sequence* pendingEvents = nullptr;
        uint32_t controlPort = 0;
        float latency = -1.0f;
    };
}
