/*
 * Holds the fixed list of codecs as one function-local static, built on its first use, and answers
 * lookups by index and by name through NamedRows. Each row gives a name, sample rate, samples per
 * frame, bit rate, the factory that makes its SpeechCodec, and whether the library has
 * discontinuous transmission. "Off" has zeros and no factory. earlierCodecNames cuts the list at
 * earlierListSize, and the presets code compares a scene's codec index with that same limit.
 */
#include "CodecTable.h"
#include "CodecAdapters.h"
#include "NamedRows.h"

namespace network
{
    namespace CodecTable
    {
        // A 20 ms frame is the sample rate times 0.02: 160 at 8 kHz, 320 at 16 kHz and 960 at 48
        // kHz. The rows with their own frame are mSBC (120 at 16 kHz, 7.5 ms), Codec 2 (320 at 8
        // kHz, 40 ms), LC3 (160 at 16 kHz, 10 ms) and LPC-10 (180 at 8 kHz, 22.5 ms). A row's
        // position is its index, so the earlier list's cut-off counts rows in this order.
        const std::vector<CodecInfo>& rows()
        {
            // Packets of 20 ms as calls send them, except where the codec fixes its own frame. The
            // last column: the library has discontinuous transmission with comfort noise.
            static const std::vector<CodecInfo> codecs {
                { "Off",            0,     0,   0,     nullptr,              false },
                { "G.711 A-law",    8000,  160, 64000, createG711ALaw,       false },
                { "G.711 u-law",    8000,  160, 64000, createG711ULaw,       false },
                { "GSM full rate",  8000,  160, 13000, createGsmFullRate,    false },
                { "AMR-NB 12.2k",   8000,  160, 12200, createAmrNarrowband,  true },
                { "AMR-NB 4.75k",   8000,  160, 4750,  createAmrNarrowband,  true },
                { "AMR-WB 12.65k",  16000, 320, 12650, createAmrWideband,    true },
                { "Opus 24k",       48000, 960, 24000, createOpus,           true },
                { "Opus 8k",        8000,  160, 8000,  createOpus,           true },
                { "Bluetooth mSBC", 16000, 120, 60800, createMsbc,           false },
                { "Codec 2 1200",   8000,  320, 1200,  createCodec2,         false },
                { "G.722 64k",      16000, 320, 64000, createG722,           false },
                { "G.726 32k",      8000,  160, 32000, createG726,           false },
                { "G.729A 8k",      8000,  160, 8000,  createG729,           true },
                { "Speex wideband", 16000, 320, 27800, createSpeexWideband,  true },
                { "LC3 32k",        16000, 160, 32000, createLc3,            false },
                { "LPC-10 2400",    8000,  180, 2400,  createLpc10,          false },
            };
            return codecs;
        }

        int size() { return (int) rows().size(); }
        const CodecInfo& get (int index) { return NamedRows::get (rows(), index); }
        juce::StringArray codecNames() { return NamedRows::names (rows()); }

        // Copies the first earlierListSize names. addArray takes no more names than exist.
        juce::StringArray earlierCodecNames()
        {
            juce::StringArray names;
            names.addArray (codecNames(), 0, earlierListSize);
            return names;
        }
        int indexOf (const juce::String& name) { return NamedRows::indexOf (rows(), name); }
    }
}
