/*
 * Holds the factory scenes as rows of named settings and turns a row into parameter values on
 * request. valueOf answers one parameter id at a time, and SceneSettings asks it for every user
 * parameter. rows builds the table once and hands out the same vector each time, and indexOf finds
 * a row by name.
 */
#include "SceneTable.h"

#include "NamedRows.h"
#include "Parameters.h"
#include "network/CodecTable.h"
#include "network/VoiceProcessingTable.h"

// Each id maps to one column. The numeric columns pass through as they are, while codec and voice
// processing, stored by name, become positions in their tables, which are the values their choice
// parameters take.
float Scene::valueOf (const juce::String& id) const
{
    if (id == styleID)             return values.style;
    if (id == strengthID)          return values.strength;
    if (id == lofiID)              return values.lofi;
    if (id == inputID)             return values.input;
    if (id == mixID)               return values.mix;
    if (id == outputID)            return values.output;
    // The codec name is looked up in CodecTable, so each row's spelling has to match a name there.
    if (id == callCodecID)         return (float) network::CodecTable::indexOf (values.codec);
    if (id == packetLossID)        return values.packetLoss;
    if (id == voiceProcessingID)   return (float) network::VoiceProcessingTable::indexOf (values.voiceProcessing);
    // A switch: true gives 1 and false gives 0.
    if (id == dtxID)               return values.dtx ? 1.0f : 0.0f;
    if (id == jitterID)            return values.jitter;

    // Outside debug builds an unknown id simply reads as 0.
    jassertfalse;   // a parameter the scenes do not know yet: give it a column
    return 0.0f;
}

namespace SceneTable
{
    // The vector is a function-local static, built on the first call and kept, so every caller and
    // every factoryIndex refer to the same rows. C++ initialises it once even if first calls run
    // at the same time. Each row holds a name, a description and the values in the column order of
    // the comment below. Input is 0 in every row. Strength is 100 in all but the car kit's 90, and
    // mix is 100 in all but the speakerphone's 85.
    const std::vector<Scene>& rows()
    {
        // Each call as it happens: the listener's device (the style), the network between the
        // two ends, and the talker's phone. Output gains bring every scene to within a few dB
        // of the others, so that stepping through them compares sounds, not loudness
        // (tests/scenes/SceneTableTest.cpp measures it).
        //  style strength lofi input mix output codec packet loss processing DTX jitter
        static const std::vector<Scene> scenes {
            { "Landline handset", "a desk phone across town: the classic handset over G.711, clean",
              { 0, 100, 0, 0, 100, -7.2f, "G.711 A-law", 0, "Off", false, 0 } },
            { "Long-distance landline", "an old exchange far away: a narrower handset, mu-law, hiss and a little wobble",
              { 2, 100, 22, 0, 100, -1.3f, "G.711 u-law", 0, "Off", false, 0 } },
            { "2G mobile in good coverage", "a 1990s mobile in good coverage: GSM full rate, now and then a lost frame",
              { 3, 100, 0, 0, 100, -1.3f, "GSM full rate", 1, "Off", false, 0 } },
            { "Mobile at the edge of coverage", "the lowest AMR rate, bursts of loss, a phone gating hard and going silent in pauses",
              { 11, 100, 0, 0, 100, -2.8f, "AMR-NB 4.75k", 12, "Aggressive", true, 0 } },
            { "HD voice mobile", "a VoLTE call between two current phones: wideband AMR, light cleaning, DTX",
              { 10, 100, 0, 0, 100, 1.3f, "AMR-WB 12.65k", 0.5f, "Standard", true, 0 } },
            { "Good internet call", "an app call on good Wi-Fi: fullband Opus, a flagship's gentle processing",
              { 9, 100, 0, 0, 100, 0.0f, "Opus 24k", 0, "Gentle", true, 20 } },
            { "Internet call on a poor connection", "an app call on a weak connection: Opus at its lowest rate, heavy loss, late packets hurrying and dragging the voice",
              { 7, 100, 0, 0, 100, -0.2f, "Opus 8k", 15, "Standard", true, 120 } },
            { "Bluetooth car kit", "a hands-free call from a car: mSBC over Bluetooth, a phone fighting road noise",
              { 4, 90, 0, 0, 100, -6.5f, "Bluetooth mSBC", 2, "Aggressive", false, 0 } },
            { "Speakerphone across a table", "heard on a phone's loudspeaker lying on the table: wideband mobile, some room",
              { 13, 100, 0, 0, 85, -2.5f, "AMR-WB 12.65k", 0, "Standard", true, 0 } },
            { "Phone booth on the street", "a call taken in a street booth: its glass and metal around a landline",
              { 14, 100, 8, 0, 100, 0.3f, "G.711 A-law", 0, "Off", false, 0 } },
            { "Tablet on a video call", "a video call heard on a tablet's speakers: fullband Opus, standard processing",
              { 5, 100, 0, 0, 100, -2.1f, "Opus 24k", 1, "Standard", true, 40 } },
            { "Low-rate digital radio", "an amateur digital voice link: Codec 2 at 1200 bit/s with dropouts",
              { 1, 100, 10, 0, 100, -1.7f, "Codec 2 1200", 5, "Off", false, 0 } },
            { "Voicemail from a mobile", "a message left from a mobile, played back on a handset",
              { 3, 100, 5, 0, 100, -5.8f, "AMR-NB 12.2k", 0, "Standard", false, 0 } },
            { "Old cordless phone", "an analogue cordless handset on a landline: hiss, wobble and a thin voice",
              { 1, 100, 45, 0, 100, -5.2f, "G.711 u-law", 0, "Off", false, 0 } },
            { "Office VoIP trunk", "a call through an office phone system: a desk handset on a G.729 trunk, quiet in pauses",
              { 0, 100, 0, 0, 100, -6.7f, "G.729A 8k", 1, "Gentle", true, 10 } },
            { "HD desk phone", "an IP desk phone on an HD line: wideband G.722, clean",
              { 2, 100, 0, 0, 100, 1.4f, "G.722 64k", 0, "Off", false, 0 } },
            { "DECT cordless at home", "a digital cordless handset at home: G.726 over DECT, the odd dropout",
              { 1, 100, 0, 0, 100, -4.7f, "G.726 32k", 1, "Off", false, 0 } },
            { "Early internet call", "a 2000s internet call: Speex wideband, its variable rate and silence suppression",
              { 4, 100, 0, 0, 100, -5.3f, "Speex wideband", 3, "Gentle", true, 60 } },
            { "LE Audio earbuds", "someone calling from Bluetooth LE Audio earbuds, heard on a phone",
              { 7, 100, 0, 0, 100, -2.2f, "LC3 32k", 1, "Standard", false, 0 } },
            { "Secure military line", "a voice encrypted over a narrow link: the LPC-10 vocoder's robot voice",
              { 0, 100, 15, 0, 100, -9.5f, "LPC-10 2400", 0, "Off", false, 0 } },
        };
        // The order here is the order of the menu and of stepping.
        return scenes;
    }

    // When saving, SceneSelector treats any result of 0 or more as a factory name, so a user name
    // equal to a row's name is refused.
    int indexOf (const juce::String& name) { return NamedRows::indexOf (rows(), name); }
}
