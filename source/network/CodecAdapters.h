#pragma once

#include "CodecTable.h"

namespace network
{
    // One adapter per codec library, each in its own file, for the table's rows.
    std::unique_ptr<SpeechCodec> createG711ALaw (const CodecInfo&);
    std::unique_ptr<SpeechCodec> createG711ULaw (const CodecInfo&);
    std::unique_ptr<SpeechCodec> createGsmFullRate (const CodecInfo&);
    std::unique_ptr<SpeechCodec> createAmrNarrowband (const CodecInfo&);
    std::unique_ptr<SpeechCodec> createAmrWideband (const CodecInfo&);
    std::unique_ptr<SpeechCodec> createOpus (const CodecInfo&);
    std::unique_ptr<SpeechCodec> createMsbc (const CodecInfo&);
    std::unique_ptr<SpeechCodec> createCodec2 (const CodecInfo&);
    std::unique_ptr<SpeechCodec> createG722 (const CodecInfo&);
    std::unique_ptr<SpeechCodec> createG726 (const CodecInfo&);
    std::unique_ptr<SpeechCodec> createG729 (const CodecInfo&);
    std::unique_ptr<SpeechCodec> createSpeexWideband (const CodecInfo&);
    std::unique_ptr<SpeechCodec> createLc3 (const CodecInfo&);
    std::unique_ptr<SpeechCodec> createLpc10 (const CodecInfo&);

    // Not a row: what runs in place of "Off" when the talker's processing is on.
    std::unique_ptr<SpeechCodec> createUncoded (const CodecInfo&);
}
