/*
 * Builds the Turtle text of an LV2 bundle as strings and writes it out as four files. writeAll
 * renders manifest, plugin, editor and presets, and each of them starts from the shared prefix
 * block. The helpers in the anonymous namespace render IRIs, quoted literals, numbers and one
 * port's property list. plugin takes its ranges, defaults, units and scale points from the
 * processor's own parameter objects. The manifest and presets.ttl both describe every scene
 * through presetHead, so a preset's subject and label are the same in both files.
 */
#include "Lv2Turtle.h"

#include "Lv2Ports.h"
#include "Lv2Uris.h"
#include "PluginProcessor.h"
#include "scenes/SceneSettings.h"

namespace lv2::Turtle
{
    namespace
    {
        // The prefix block that heads every file. pluginPrefix adds plug: and rdf: only where
        // dsp.ttl uses them.
        const char* const prefixes =
            "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
            "@prefix bufs:  <http://lv2plug.in/ns/ext/buf-size#> .\n"
            "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
            "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
            "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
            "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
            "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
            "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
            "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
            "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
            "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
            "@prefix time:  <http://lv2plug.in/ns/ext/time#> .\n"
            "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
            "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
            "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n\n";

        // Wraps the text as it stands with no escaping, so callers pass text that is already a
        // valid IRI. fileIri escapes a name first.
        juce::String iri (const juce::String& uri)    { return "<" + uri + ">"; }
        // Backslashes are doubled before quotes are escaped, so the backslash added before a quote
        // is not doubled again. For example, a"b becomes "a\"b".
        juce::String quoted (const juce::String& text) { return text.replace ("\\", "\\\\").replace ("\"", "\\\"").quoted(); }
        // Four decimals, then trailing zeros and a bare dot are trimmed. 0.5 goes "0.5000" to
        // "0.5", and 100 goes "100.0000" to "100." to "100". 0 goes "0.0000" to "0." to "0",
        // because the dot stops the zero trim.
        juce::String number (float value)             { return juce::String (value, 4).trimCharactersAtEnd ("0").trimCharactersAtEnd ("."); }

        // A preset's value as a decimal, which hosts read as a float, as the port takes it (a
        // whole number would reach them as an atom:Int).
        juce::String decimal (float value)            { return number (value).containsChar ('.') ? number (value) : number (value) + ".0"; }

        // A file name inside the bundle as a relative IRI: spaces are not allowed raw.
        juce::String fileIri (const juce::String& name) { return iri (juce::URL::addEscapeChars (name, false)); }

        // What a host shows beside the value; the parameters' own texts carry no unit.
        juce::String unitOf (const juce::String& parameterID)
        {
            // A parameter that is not listed here gets an empty unit, and parameterPort then
            // writes no units:unit line for it.
            if (parameterID == inputID || parameterID == outputID)
                return "units:db";

            if (parameterID == strengthID || parameterID == lofiID || parameterID == mixID || parameterID == packetLossID)
                return "units:pc";

            if (parameterID == jitterID)
                return "units:ms";

            return {};
        }

        // The names a stepped parameter shows for its values: a choice's choices, a style's styles.
        juce::StringArray namedValues (TKMurmulineAudioProcessor& processor, const juce::RangedAudioParameter& parameter)
        {
            // A choice parameter gives its own choices. Any other parameter except the style gives
            // an empty list, and its port is written as a plain continuous range.
            if (const auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
                return choice->choices;

            juce::StringArray names;

            // Gives one name per whole value from 0 up to and including the range's end. An end of
            // 3 gives four names, for 0 to 3.
            if (parameter.paramID == styleID)
                for (int style = 0; style <= (int) parameter.getNormalisableRange().end; ++style)
                    names.add (processor.getStyleName (style));

            return names;
        }

        // Only the exact two names "Off" then "On" make a toggle. Any other two-name list becomes
        // an enumeration.
        bool isSwitch (const juce::StringArray& names) { return names == juce::StringArray { "Off", "On" }; }

        juce::String parameterPort (TKMurmulineAudioProcessor& processor, int index)
        {
            // The cast takes every processor parameter to be a RangedAudioParameter. The port
            // index comes from Ports::parameter, not from the parameter's position.
            const auto& parameter = *static_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]);
            const auto& range = parameter.getNormalisableRange();
            const auto names = namedValues (processor, parameter);

            juce::String port;
            // The default is stored normalised, so convertFrom0to1 brings it into the same plain
            // units as the minimum and maximum. getName (100) caps the label at 100 characters.
            port << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
                 << "\t\tlv2:index " << (int) Ports::parameter (index) << " ;\n"
                 << "\t\tlv2:symbol " << quoted (parameter.paramID) << " ;\n"
                 << "\t\tlv2:name " << quoted (parameter.getName (100)) << " ;\n"
                 << "\t\tlv2:default " << number (parameter.convertFrom0to1 (parameter.getDefaultValue())) << " ;\n"
                 << "\t\tlv2:minimum " << number (range.start) << " ;\n"
                 << "\t\tlv2:maximum " << number (range.end) << " ;\n";

            if (const auto unit = unitOf (parameter.paramID); unit.isNotEmpty())
                port << "\t\tunits:unit " << unit << " ;\n";

            // A toggle gets no scale points. The host shows it as a switch between the range's
            // ends.
            if (isSwitch (names))
            {
                port << "\t\tlv2:portProperty lv2:integer , lv2:toggled ;\n";
            }
            else if (! names.isEmpty())
            {
                port << "\t\tlv2:portProperty lv2:integer , lv2:enumeration ;\n";

                // Each label's rdf:value is its position in the list, so the stepped parameter's
                // plain values must count 0, 1, 2 and so on in the same order as the names.
                for (int value = 0; value < names.size(); ++value)
                    port << "\t\tlv2:scalePoint [ rdfs:label " << quoted (names[value]) << " ; rdf:value " << value << " ] ;\n";
            }

            return port;
        }

        juce::String audioPort (bool input, uint32_t channel)
        {
            // The index is the block's first port plus the channel. Channel 0 is designated left
            // and every other channel right, matching the stereo groups named below.
            const auto first = input ? Ports::firstAudioInput : Ports::firstAudioOutput;
            juce::String port;
            port << "\t\ta " << (input ? "lv2:InputPort" : "lv2:OutputPort") << " , lv2:AudioPort ;\n"
                 << "\t\tlv2:index " << (int) (first + channel) << " ;\n"
                 << "\t\tlv2:symbol " << quoted (Ports::audioSymbol (input, channel)) << " ;\n"
                 << "\t\tlv2:name " << quoted (juce::String (input ? "Audio In " : "Audio Out ") + juce::String (channel + 1)) << " ;\n"
                 << "\t\tpg:group " << (input ? "plug:input_group_1" : "plug:output_group_1") << " ;\n"
                 << "\t\tlv2:designation " << (channel == 0 ? "pg:left" : "pg:right") << " ;\n";
            return port;
        }

        // An atom sequence port through which the host can send time:Position. connectionOptional
        // lets a host leave it unconnected.
        juce::String timelinePort()
        {
            juce::String port;
            port << "\t\ta lv2:InputPort , atom:AtomPort ;\n"
                 << "\t\tatom:bufferType atom:Sequence ;\n"
                 << "\t\tatom:supports time:Position ;\n"
                 << "\t\tlv2:designation lv2:control ;\n"
                 << "\t\tlv2:index " << (int) Ports::timeline << " ;\n"
                 << "\t\tlv2:symbol \"control\" ;\n"
                 << "\t\tlv2:name \"Control\" ;\n"
                 << "\t\tlv2:portProperty lv2:connectionOptional ;\n";
            return port;
        }

        // An output control port through which the plug-in reports its latency in frames. notOnGUI
        // keeps hosts from showing it as a control.
        juce::String latencyPort()
        {
            juce::String port;
            port << "\t\ta lv2:OutputPort , lv2:ControlPort ;\n"
                 << "\t\tlv2:index " << (int) Ports::latency << " ;\n"
                 << "\t\tlv2:symbol \"latency\" ;\n"
                 << "\t\tlv2:name \"Latency\" ;\n"
                 << "\t\tlv2:designation lv2:latency ;\n"
                 << "\t\tlv2:portProperty lv2:reportsLatency , lv2:integer , lv2:connectionOptional , pprop:notOnGUI ;\n"
                 << "\t\tunits:unit units:frame ;\n";
            return port;
        }

        // Names the group subject plug:name and also uses name as its symbol. The audio ports'
        // pg:group and plugin's mainInput and mainOutput must use the same names, input_group_1
        // and output_group_1.
        juce::String group (const char* name, bool input)
        {
            juce::String text;
            text << "plug:" << name << "\n"
                 << "\ta pg:StereoGroup , " << (input ? "pg:InputGroup" : "pg:OutputGroup") << " ;\n"
                 << "\tlv2:symbol " << quoted (name) << " ;\n"
                 << "\tlv2:name " << quoted (input ? "Input" : "Output") << " .\n\n";
            return text;
        }

        // Lowercases the name, turns each character that is not a letter or digit into '-',
        // collapses runs and trims the ends. For example, "Old Phone (1950s)" goes to
        // "old-phone--1950s-", then "old-phone-1950s-", then "old-phone-1950s". Names that differ
        // only in punctuation or case give the same slug.
        juce::String slug (const juce::String& name)
        {
            juce::String text;

            for (auto character : name.toLowerCase())
                text << (juce::CharacterFunctions::isLetterOrDigit (character) ? juce::String::charToString (character) : "-");

            while (text.contains ("--"))
                text = text.replace ("--", "-");

            return text.trimCharactersAtStart ("-").trimCharactersAtEnd ("-");
        }

        // The preset's IRI is the plug-in URI followed by ":scene-" and the slug.
        juce::String presetIri (const Scene& scene) { return iri (Uris::plugin() + ":scene-" + slug (scene.name)); }

        // What the manifest and the file that describes it both say of the editor and of a preset.
        juce::String editorHead (const Bundle& bundle)
        {
            // This ends with ';', so each caller adds at least one more property and the closing
            // '.'.
            return iri (Uris::ui()) + "\n\ta ui:X11UI ;\n\tlv2:binary " + fileIri (bundle.binaryName) + " ;\n";
        }

        // Like editorHead, this ends open with ';'. The manifest closes it with seeAlso, and
        // presets closes it with the port values.
        juce::String presetHead (const Scene& scene)
        {
            return presetIri (scene) + "\n\ta pset:Preset ;\n\tlv2:appliesTo " + iri (Uris::plugin()) + " ;\n"
                 + "\trdfs:label " + quoted (scene.name) + " ;\n";
        }

        // plug: expands to the plug-in URI plus ':', so plug:input_group_1 is that URI followed by
        // ":input_group_1".
        juce::String pluginPrefix() { return "@prefix plug:  " + iri (Uris::plugin() + ":") + " .\n"
                                             "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n\n"; }
    }

    // Gives the host the plug-in, its editor and one preset per scene, in SceneTable order. Each
    // points through rdfs:seeAlso to the file that holds its details.
    juce::String manifest (const Bundle& bundle)
    {
        juce::String text (prefixes);
        text << iri (Uris::plugin()) << "\n"
             << "\ta lv2:Plugin ;\n"
             << "\tlv2:binary " << fileIri (bundle.binaryName) << " ;\n"
             << "\trdfs:seeAlso <dsp.ttl> .\n\n"
             << editorHead (bundle)
             << "\trdfs:seeAlso <ui.ttl> .\n";

        for (const auto& scene : SceneTable::rows())
            text << "\n" << presetHead (scene) << "\trdfs:seeAlso <presets.ttl> .\n";

        return text;
    }

    // Ports are listed in the order of Ports' layout: audio inputs, audio outputs, timeline,
    // latency, then parameters. Each port still carries its own lv2:index.
    juce::String plugin (TKMurmulineAudioProcessor& processor, const Bundle& bundle)
    {
        juce::StringArray ports;

        for (uint32_t channel = 0; channel < Ports::numAudioChannels; ++channel)
            ports.add (audioPort (true, channel));

        for (uint32_t channel = 0; channel < Ports::numAudioChannels; ++channel)
            ports.add (audioPort (false, channel));

        ports.add (timelinePort());
        ports.add (latencyPort());

        for (int index = 0; index < (int) Ports::numParameters(); ++index)
            ports.add (parameterPort (processor, index));

        juce::String text (prefixes);
        // Each port's text ends with " ;\n". Joining them with "] , [" between an opening '[' and
        // a closing ']' makes one list of blank nodes, and Turtle accepts the trailing ';' before
        // each ']'.
        text << pluginPrefix()
             << group ("input_group_1", true) << group ("output_group_1", false)
             << iri (Uris::plugin()) << "\n"
             << "\ta lv2:Plugin , lv2:SimulatorPlugin ;\n"
             << "\tdoap:name " << quoted (processor.getName()) << " ;\n"
             << "\trdfs:comment \"Telephone, phone-speaker and phone-booth effect\" ;\n"
             << "\tdoap:maintainer [ a foaf:Person ; foaf:name \"Murmuline\" ; foaf:homepage <https://murmuline.audio> ] ;\n"
             << "\tlv2:minorVersion " << bundle.minorVersion << " ;\n"
             << "\tlv2:microVersion " << bundle.microVersion << " ;\n"
             << "\tui:ui " << iri (Uris::ui()) << " ;\n"
             << "\tlv2:optionalFeature lv2:hardRTCapable , urid:map , opts:options , bufs:boundedBlockLength ;\n"
             << "\topts:supportedOption bufs:maxBlockLength , bufs:nominalBlockLength ;\n"
             << "\tlv2:extensionData state:interface ;\n"
             << "\tpg:mainInput plug:input_group_1 ;\n"
             << "\tpg:mainOutput plug:output_group_1 ;\n"
             << "\tlv2:port [\n" << ports.joinIntoString ("\t] , [\n") << "\t] .\n";
        return text;
    }

    // The editor requires instance-access as well as the idle interface and parent window, so a
    // host that lacks any of them cannot open it.
    juce::String editor (const Bundle& bundle)
    {
        juce::String text (prefixes);
        text << editorHead (bundle)
             << "\tlv2:requiredFeature ui:idleInterface , ui:parent , <http://lv2plug.in/ns/ext/instance-access> ;\n"
             << "\tlv2:optionalFeature ui:resize , ui:touch , ui:noUserResize ;\n"
             << "\tlv2:extensionData ui:idleInterface .\n";
        return text;
    }

    // For each scene, writes the head, its description and one symbol and value pair per setting
    // that SceneSettings::of gives, followed by the codec pair below when it applies.
    juce::String presets()
    {
        juce::String text (prefixes);

        for (const auto& scene : SceneTable::rows())
        {
            text << presetHead (scene)
                 << "\trdfs:comment " << quoted (scene.description) << " ;\n"
                 << "\tlv2:port";

            juce::StringArray values;
            // Collects the pairs so they can be joined with commas and closed by one '.' at the
            // end of the scene.
            const auto port = [&values] (const juce::String& parameterID, float value)
            {
                // decimal keeps a dot in every value, so 3 is written "3.0" and 0.25 stays "0.25".
                values.add (" [ lv2:symbol " + quoted (parameterID) + " ; pset:value " + decimal (value) + " ]");
            };

            for (const auto& [parameterID, value] : SceneSettings::of (scene))
                port (parameterID, value);

            // The earlier codec port shows the scene's codec where its list has it, as the
            // plug-in's own parameter does.
            if (const auto codec = scene.valueOf (callCodecID); codec < (float) network::CodecTable::earlierListSize)
                port (codecID, codec);

            // Pairs after the first go on their own lines, indented under lv2:port.
            text << values.joinIntoString (" ,\n\t\t") << " .\n\n";
        }

        return text;
    }

    // Renders all four texts before touching the disk.
    juce::Result writeAll (TKMurmulineAudioProcessor& processor, const Bundle& bundle, const juce::File& folder)
    {
        const std::pair<const char*, juce::String> files[] { { "manifest.ttl", manifest (bundle) },
                                                              { "dsp.ttl", plugin (processor, bundle) },
                                                              { "ui.ttl", editor (bundle) },
                                                              { "presets.ttl", presets() } };

        // createDirectory also succeeds when the folder already exists, so an existing bundle's
        // files are overwritten in place.
        if (const auto made = folder.createDirectory(); made.failed())
            return made;

        // Files are written in the listed order, as plain text with '\n' line endings. The first
        // failure returns at once, and files written before it stay on disk.
        for (const auto& [name, text] : files)
            if (! folder.getChildFile (name).replaceWithText (text, false, false, "\n"))
                return juce::Result::fail ("cannot write " + folder.getChildFile (name).getFullPathName());

        return juce::Result::ok();
    }
}
