#include "../CodecAdapters.h"

// Windows builds without sbc (scripts/windows.sh could not fetch its source): the mSBC row
// passes the sound on uncoded rather than leaving the plug-in without the row. A stand-in for
// the cross-build's first steps, not for a release.
namespace network
{
    std::unique_ptr<SpeechCodec> createMsbc (const CodecInfo& info)
    {
        return createUncoded (info);
    }
}
