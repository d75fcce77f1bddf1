/*
 * Reuses one processor across a worker's files. processorFor either resets the current processor's
 * parameters or replaces it with a new one, then applies the job's settings and prepares it.
 * retire hands the replaced processor to a background thread, which destroys it.
 */
#include "ProcessorSupply.h"

#include "Parameters.h"
#include "offline/OfflinePreparation.h"
#include "network/CodecTable.h"

namespace murmuline
{
    namespace
    {
        bool runsACodec (TKMurmulineAudioProcessor& processor)
        {
            // The codec choice is read as a float parameter and rounded to a table index; any
            // index other than the off index means a codec runs.
            return juce::roundToInt (processor.apvts.getRawParameterValue (callCodecID)->load()) != network::CodecTable::offIndex;
        }
    }

    ProcessorSupply::~ProcessorSupply()
    {
        // The destructor waits for the last retired processor to finish being destroyed before the
        // supply goes away.
        if (retiring.joinable())
            retiring.join();
    }

    TKMurmulineAudioProcessor& ProcessorSupply::processorFor (const RenderSettings& settings, double sampleRate, int numChannels)
    {
        const Preparation wanted { sampleRate, numChannels, settings.blockSize };

        if (current == nullptr || ranACodec || ! (wanted == preparedFor))
        {
            retire (std::move (current));
            current = std::make_unique<TKMurmulineAudioProcessor>();
            ranACodec = false;
        }
        else
        {
            // Preparing it again below clears every stage's running state.
            setEveryParameterToItsDefault (*current);
        }

        applySettings (*current, settings);

        if (settings.seed.has_value())
            current->seedLoFiRandom (*settings.seed);

        // Recorded now, so that the next call knows whether this processor may be reused.
        ranACodec = runsACodec (*current);
        preparedFor = wanted;
        OfflinePreparation::prepareSettled (*current, sampleRate, settings.blockSize, numChannels);
        return *current;
    }

    void ProcessorSupply::retire (std::unique_ptr<TKMurmulineAudioProcessor> old)
    {
        if (old == nullptr)
            return;

        // The last one has had a whole file's time to go.
        if (retiring.joinable())
            retiring.join();

        // At most one retiring thread exists at a time. The join just before this is required,
        // because assigning to a std::thread that is still joinable calls std::terminate.
        retiring = std::thread ([processor = std::move (old)]() mutable { processor.reset(); });
    }
}
