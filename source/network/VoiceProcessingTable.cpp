#include "VoiceProcessingTable.h"
#include "NamedRows.h"

namespace network
{
    namespace VoiceProcessingTable
    {
        const std::vector<VoiceProcessingStep>& rows()
        {
            // Gentle is a current flagship in a quiet room: a light suppressor and a slow,
            // modest gain. Aggressive is a cheap phone fighting a loud street: the suppressor
            // at its deepest and a fast gain that pumps. Standard lies between, near speexdsp's
            // own defaults (-15 dB, 30 dB, +12 and -40 dB/s). The targets leave a talker at a
            // production level of -20 dBFS about where it was.
            static const std::vector<VoiceProcessingStep> steps {
                { "Off",        "nothing: the voice is coded as the microphone heard it", 0,   0.0f,   0,  0,  0 },
                { "Gentle",     "a flagship phone in a quiet room: light suppression, slow levelling", -12, -21.0f, 12, 6,  -20 },
                { "Standard",   "an everyday phone: the noise gated, quiet talkers raised", -25, -20.0f, 20, 12, -40 },
                { "Aggressive", "a cheap phone in a loud street: deep gating, fast pumping gain", -45, -18.5f, 30, 24, -60 },
            };
            return steps;
        }

        int size() { return (int) rows().size(); }
        const VoiceProcessingStep& get (int index) { return NamedRows::get (rows(), index); }
        juce::StringArray stepNames() { return NamedRows::names (rows()); }
        int indexOf (const juce::String& name) { return NamedRows::indexOf (rows(), name); }
    }
}
