/*
 * Tests the plug-in's saved state: its byte layout of a four-byte magic, a four-byte little-endian
 * text length, UTF-8 XML text and a closing zero byte, the PARAM children it writes, and the rules
 * setStateInformation keeps when restoring. Blocks are built by hand with wrap and wrapBytes, or
 * taken from a saved state and altered in place. Refusal tests start from movedOffDefaults,
 * restore each block on its own thread through restoresPromptly, and compare the whole saved state
 * before and after, so a hang or any change shows. Later tests load the state generations written
 * before the network, talker's processing, codec list and jitter parameters.
 */
#include "Parameters.h"
#include "ProcessorTestAccess.h"
#include "state/SavedStateScreening.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

using Access = ProcessorTestAccess;

namespace
{
    // The magic as a little-endian number; the first test also checks its four bytes as text.
    constexpr juce::uint32 magic = 0x21324356;
    // Every state the plug-in writes begins its text with this declaration and one space.
    const juce::String header { "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" };

    // The six original parameters, in the order values() returns them.
    const std::array<const juce::String*, 6> allIds { &styleID, &strengthID, &lofiID, &inputID, &mixID, &outputID };

    juce::MemoryBlock save (TKMurmulineAudioProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    void restore (TKMurmulineAudioProcessor& processor, const juce::MemoryBlock& block)
    {
        // setStateInformation takes an int size, so the block's size is narrowed here.
        processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    }

    std::array<float, 6> values (TKMurmulineAudioProcessor& processor)
    {
        std::array<float, 6> result {};

        for (size_t i = 0; i < allIds.size(); ++i)
            result[i] = test::parameterValue (processor, *allIds[i]);

        return result;
    }

    juce::uint32 lengthField (const juce::MemoryBlock& block)
    {
        // The length field is bytes 4 to 7, read little-endian.
        return juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + 4);
    }

    void setLengthField (juce::MemoryBlock& block, juce::uint32 length)
    {
        // Stored little-endian whatever the machine's byte order, overwriting bytes 4 to 7 in
        // place.
        const auto littleEndian = juce::ByteOrder::swapIfBigEndian (length);
        block.copyFrom (&littleEndian, 4, 4);
    }

    juce::String textOf (const juce::MemoryBlock& block)
    {
        // Reads exactly as many bytes as the length field gives, starting after the 8-byte header.
        return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, static_cast<int> (lengthField (block)));
    }

    // A block laid out as the plug-in writes one, around any bytes of text.
    juce::MemoryBlock wrapBytes (const void* text, size_t size)
    {
        // MemoryOutputStream writes integers little-endian, matching the plug-in's layout; the
        // closing zero is not counted in the length.
        juce::MemoryOutputStream out;
        out.writeInt (static_cast<int> (magic));
        out.writeInt (static_cast<int> (size));
        out.write (text, size);
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    juce::MemoryBlock wrap (const juce::String& text)
    {
        // The length is the UTF-8 byte count, not the character count, so non-ASCII text is framed
        // correctly.
        return wrapBytes (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    juce::String param (const juce::String& id, const juce::String& value)
    {
        return "<PARAM id=\"" + id + "\" value=\"" + value + "\"/>";
    }

    // A processor moved off every default, so that any change a restore makes shows.
    std::unique_ptr<TKMurmulineAudioProcessor> movedOffDefaults()
    {
        // Each of the six is set away from its default and the processor prepared at 48 kHz, so a
        // restore that resets or alters anything shows in the saved state.
        auto processor = std::make_unique<TKMurmulineAudioProcessor>();
        test::setParameter (*processor, styleID, 9.0f);
        test::setParameter (*processor, strengthID, 61.5f);
        test::setParameter (*processor, lofiID, 42.0f);
        test::setParameter (*processor, inputID, -3.5f);
        test::setParameter (*processor, mixID, 88.25f);
        test::setParameter (*processor, outputID, 2.75f);
        test::prepareSettled (*processor, 48000.0, 256);
        return processor;
    }

    // Restores on another thread and waits a while; a restore that has not returned by then
    // has hung, and its processor is left to it rather than destroyed under it.
    bool restoresPromptly (std::unique_ptr<TKMurmulineAudioProcessor>& processor, const juce::MemoryBlock& block)
    {
        // The promise is shared and the block copied into the thread, so both outlive this
        // function if the thread is left running.
        auto done = std::make_shared<std::promise<void>>();
        auto returned = done->get_future();
        std::thread restoring ([target = processor.get(), block, done]
        {
            restore (*target, block);
            done->set_value();
        });

        // One second is the limit for a restore; a slower one counts as hung.
        if (returned.wait_for (std::chrono::seconds (1)) == std::future_status::ready)
        {
            restoring.join();
            return true;
        }

        // The hung thread is detached and the processor released rather than deleted, so the
        // thread never works on a destroyed object; the processor is leaked and the caller's
        // pointer left null.
        restoring.detach();
        (void) processor.release();
        return false;
    }

    struct Case
    {
        const char* name;
        juce::MemoryBlock block;
    };

    // Every block must come back promptly and leave the processor exactly as it was.
    void expectEachChangesNothing (const std::vector<Case>& cases)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            // A fresh moved processor per case, so one case's effect cannot carry into the next.
            auto processor = movedOffDefaults();
            // The whole saved block is the reference, so a change to any saved part shows, not
            // only to the six values.
            const auto before = save (*processor);

            if (! restoresPromptly (processor, c.block))
            {
                ADD_FAILURE() << "the restore did not return";
                // The processor now belongs to the hung thread, so it is neither saved nor
                // checked.
                continue;
            }

            EXPECT_EQ (save (*processor), before);
            // A refused block must also leave no style response requested.
            EXPECT_FALSE (Access::isStylePending (*processor));
        }
    }

    juce::MemoryBlock corpusFile (const char* name)
    {
        juce::MemoryBlock block;
        // The corpus folder comes from the build through MURMULINE_STATE_CORPUS.
        const auto file = juce::File (MURMULINE_STATE_CORPUS).getChildFile (name);
        EXPECT_TRUE (file.loadFileAsData (block)) << file.getFullPathName();
        return block;
    }
}

TEST (SavedState, IsMagicLengthTextAndZeroByte)
{
    TKMurmulineAudioProcessor processor;
    const auto block = save (processor);
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());

    // More than 9 bytes means at least one byte of text, since magic, length and the closing zero
    // take 9.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), magic);
    EXPECT_EQ (std::string (reinterpret_cast<const char*> (bytes), 4), "VC2!");
    // The length counts the text only: a 600-byte block carries 600 − 9 = 591.
    EXPECT_EQ (lengthField (block), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto text = textOf (block);
    // The text sits on one line, with no carriage returns or line feeds.
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    EXPECT_TRUE (text.startsWith (header + " <PARAMETERS>")) << text;
    // The length field agrees with the text's UTF-8 byte count.
    EXPECT_EQ (text.getNumBytesAsUTF8(), lengthField (block));
}

TEST (SavedState, HoldsAParamChildForEachParameterInIdOrderWithIdBeforeValue)
{
    TKMurmulineAudioProcessor processor;
    const auto xml = juce::parseXML (textOf (save (processor)));

    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMETERS");
    EXPECT_EQ (xml->getNumAttributes(), 0);
    // Twelve parameters, so twelve children and nothing else under the root.
    ASSERT_EQ (xml->getNumChildElements(), 12);

    // Children are sorted by ID in character order, so callCodec precedes codec and
    // voiceProcessing comes last.
    const std::array<const char*, 12> expectedOrder { "callCodec", "codec", "dtx", "input", "jitter", "lofi", "mix", "output",
                                                      "packetLoss", "strength", "style", "voiceProcessing" };

    for (int i = 0; i < 12; ++i)
    {
        const auto* child = xml->getChildElement (i);
        SCOPED_TRACE (expectedOrder[(size_t) i]);
        EXPECT_EQ (child->getTagName(), "PARAM");
        // Each child carries exactly id then value, in that order.
        ASSERT_EQ (child->getNumAttributes(), 2);
        EXPECT_EQ (child->getAttributeName (0), "id");
        EXPECT_EQ (child->getAttributeName (1), "value");
        EXPECT_EQ (child->getStringAttribute ("id"), expectedOrder[(size_t) i]);
    }
}

TEST (SavedState, RestoresEverySettingIntoAFreshInstance)
{
    TKMurmulineAudioProcessor source;
    test::setParameter (source, styleID, 12.0f);
    test::setParameter (source, strengthID, 37.25f);
    test::setParameter (source, lofiID, 63.5f);
    test::setParameter (source, inputID, -7.75f);
    test::setParameter (source, mixID, 41.01f);
    test::setParameter (source, outputID, 5.5f);
    const auto expected = values (source);

    TKMurmulineAudioProcessor restored;
    // Restored into a separate instance, so the values can only come from the block.
    restore (restored, save (source));

    EXPECT_EQ (values (restored), expected);
    EXPECT_FLOAT_EQ (test::parameterValue (restored, styleID), 12.0f);
    EXPECT_FLOAT_EQ (test::parameterValue (restored, lofiID), 63.5f);
    EXPECT_FLOAT_EQ (test::parameterValue (restored, inputID), -7.75f);
    // Mix is compared within a tolerance rather than exactly.
    EXPECT_NEAR (test::parameterValue (restored, mixID), 41.01f, 1.0e-4f);
}

TEST (SavedState, FreshIntoFreshKeepsTheDefaultsAndRequestsNoStyle)
{
    TKMurmulineAudioProcessor source, restored;
    restore (restored, save (source));

    // In allIds order: style 0, strength 100, lofi 0, input 0, mix 100, output 0.
    EXPECT_EQ (values (restored), (std::array<float, 6> { 0.0f, 100.0f, 0.0f, 0.0f, 100.0f, 0.0f }));
    // Restoring a fresh state into a fresh instance leaves no style request pending.
    EXPECT_FALSE (Access::isStylePending (restored));
}

TEST (SavedState, RestoredStyleIsRequestedAndItsResponseShapesTheNextBlocks)
{
    TKMurmulineAudioProcessor source;
    test::setParameter (source, styleID, 7.0f);
    const auto state = save (source);

    TKMurmulineAudioProcessor restored;
    // Prepared before the restore, so the request is made on a running instance.
    test::prepareSettled (restored, 48000.0, 512);
    restore (restored, state);
    EXPECT_TRUE (Access::isStylePending (restored));
    // The restore records the request for style 7 instead of loading the response itself.
    EXPECT_EQ (Access::pendingStyle (restored), 7);

    // The block that serves the request queues style 7's response; preparing again installs it
    // at once, where a host's convolution would take it up a little later.
    juce::AudioBuffer<float> silence (2, 512);
    silence.clear();
    juce::MidiBuffer midi;
    // One block of silence serves the request and clears it.
    restored.processBlock (silence, midi);
    EXPECT_FALSE (Access::isStylePending (restored));
    // Preparing again installs the queued response at once, so the comparison below does not
    // depend on when a convolution would take it up.
    restored.prepareToPlay (48000.0, 512);

    TKMurmulineAudioProcessor direct, untouched;
    test::setParameter (direct, styleID, 7.0f);
    test::prepareSettled (direct, 48000.0, 512);
    test::prepareSettled (untouched, 48000.0, 512);

    const auto input = test::speechShapedNoise (48000.0, 2, 24000, 5);
    // All three instances process copies of the same noise.
    auto fromState = input, fromParameter = input, fromDefault = input;
    test::processInBlocks (restored, fromState, 512);
    test::processInBlocks (direct, fromParameter, 512);
    test::processInBlocks (untouched, fromDefault, 512);

    // The restored instance matches direct style 7 within 1e-6 and differs from the default style
    // by more than 0.01, so the restored response is the one in use.
    EXPECT_LT (test::maxAbsDifference (fromState, fromParameter), 1.0e-6f);
    EXPECT_GT (test::maxAbsDifference (fromState, fromDefault), 1.0e-2f);
}

TEST (SavedState, LowerCaseRootIsAccepted)
{
    TKMurmulineAudioProcessor processor;
    // The root tag is matched without regard to case.
    restore (processor, wrap (header + " <parameters>" + param (mixID, "25") + param (styleID, "3") + "</parameters>"));

    EXPECT_FLOAT_EQ (test::parameterValue (processor, mixID), 25.0f);
    EXPECT_FLOAT_EQ (test::parameterValue (processor, styleID), 3.0f);
}

TEST (SavedState, LengthBeyondTheDataIsCutToTheData)
{
    TKMurmulineAudioProcessor source;
    test::setParameter (source, outputID, -12.5f);
    test::setParameter (source, lofiID, 20.0f);

    for (const juce::uint32 length : { 1u, 1000u, 0x7fffffffu })
    {
        auto state = save (source);
        // Raises the field while keeping it at most 0x7fffffff; with a field of 500, the third
        // case adds 0x7fffffff − 500, giving exactly 0x7fffffff.
        setLengthField (state, lengthField (state) + juce::jmin (length, 0x7fffffffu - lengthField (state)));
        SCOPED_TRACE (lengthField (state));

        TKMurmulineAudioProcessor restored;
        restore (restored, state);
        // Each such length is cut back to the bytes present, and all six values still restore.
        EXPECT_EQ (values (restored), values (source));
    }
}

TEST (SavedState, MissingLofiChildLeavesLofiAsItWas)
{
    auto processor = movedOffDefaults();
    // There is no lofi child, so lofi keeps 42 from movedOffDefaults while mix takes 30.
    restore (*processor, wrap (header + " <PARAMETERS>" + param (mixID, "30") + param (styleID, "9") + "</PARAMETERS>"));

    EXPECT_FLOAT_EQ (test::parameterValue (*processor, lofiID), 42.0f);
    EXPECT_FLOAT_EQ (test::parameterValue (*processor, mixID), 30.0f);
}

TEST (SavedState, ValueThatDoesNotReadAsANumberLeavesItsParameterAsItWas)
{
    auto processor = movedOffDefaults();
    // NaN of either sign and exponents too large or too small to read leave their parameter
    // unchanged; mix appears twice, both times unreadable, and keeps 88.25.
    restore (*processor, wrap (header + " <PARAMETERS>" + param (strengthID, "nan") + param (outputID, "-NaN")
                               + param (mixID, "1e4294967297") + param (inputID, "2e0000000000001")
                               + param (lofiID, "7E-9999999999") + param (styleID, "9")
                               + param (mixID, "1e99900021362") + "</PARAMETERS>"));

    EXPECT_FLOAT_EQ (test::parameterValue (*processor, strengthID), 61.5f);
    EXPECT_FLOAT_EQ (test::parameterValue (*processor, outputID), 2.75f);
    EXPECT_FLOAT_EQ (test::parameterValue (*processor, mixID), 88.25f);
    EXPECT_FLOAT_EQ (test::parameterValue (*processor, lofiID), 42.0f);

    // Leading zeros of an exponent are not digits that count.
    EXPECT_FLOAT_EQ (test::parameterValue (*processor, inputID), 20.0f);
}

TEST (SavedState, LofiChildWithoutValueSetsLofiToItsDefault)
{
    auto processor = movedOffDefaults();
    // A lofi child without a value differs from no child: it sets lofi to its default, 0.
    restore (*processor, wrap (header + " <PARAMETERS><PARAM id=\"lofi\"/>" + param (styleID, "9") + "</PARAMETERS>"));

    EXPECT_FLOAT_EQ (test::parameterValue (*processor, lofiID), 0.0f);
}

TEST (SavedState, StoredValuesOutsideTheRangeAreClamped)
{
    TKMurmulineAudioProcessor processor;
    restore (processor, wrap (header + " <PARAMETERS>" + param (strengthID, "150") + param (inputID, "-30")
                              + param (styleID, "25") + param (outputID, "1e999") + "</PARAMETERS>"));

    // Values out of range are clamped to the nearer end: 150 to 100, −30 to −24, style 25 to 19,
    // and 1e999 to the top, 24, unlike the far longer exponents above that leave their parameter.
    EXPECT_FLOAT_EQ (test::parameterValue (processor, strengthID), 100.0f);
    EXPECT_FLOAT_EQ (test::parameterValue (processor, inputID), -24.0f);
    EXPECT_FLOAT_EQ (test::parameterValue (processor, styleID), 19.0f);
    EXPECT_FLOAT_EQ (test::parameterValue (processor, outputID), 24.0f);
}

TEST (SavedState, ChildWithAnUnknownIdIsWrittenAgainByTheNextSave)
{
    TKMurmulineAudioProcessor processor;
    restore (processor, wrap (header + " <PARAMETERS>" + param ("future", "3.5") + param (mixID, "12") + "</PARAMETERS>"));

    // The unknown child is kept and written again with its value, while the known mix is applied.
    const auto xml = juce::parseXML (textOf (save (processor)));
    ASSERT_NE (xml, nullptr);
    const auto* unknown = xml->getChildByAttribute ("id", "future");
    ASSERT_NE (unknown, nullptr);
    EXPECT_EQ (unknown->getStringAttribute ("value"), "3.5");
    EXPECT_FLOAT_EQ (test::parameterValue (processor, mixID), 12.0f);
}

TEST (SavedState, MalformedEnvelopesAndTextsChangeNothing)
{
    TKMurmulineAudioProcessor other;
    test::setParameter (other, mixID, 5.0f);
    const auto valid = save (other);

    // Each helper copies the valid state and changes one thing in it: the first magic byte, the
    // length field, or how many bytes are kept.
    auto withMagic = [&valid] (char first)
    {
        auto block = valid;
        static_cast<char*> (block.getData())[0] = first;
        return block;
    };

    auto withLength = [&valid] (juce::uint32 length)
    {
        auto block = valid;
        setLengthField (block, length);
        return block;
    };

    // A prefix of 8 bytes keeps magic and length but no text; one of 4 keeps only the magic.
    auto prefix = [&valid] (size_t size) { return juce::MemoryBlock (valid.getData(), size); };

    auto rooted = [] (const juce::String& tag)
    {
        // A well-formed state under the given root tag.
        return wrap (header + " <" + tag + ">" + param (mixID, "5") + "</" + tag + ">");
    };

    expectEachChangesNothing ({
        { "another root tag", rooted ("PRESET") },
        { "a root that only starts like it", rooted ("PARAMETERSX") },
        { "wrong magic", withMagic ('W') },
        { "length 0", withLength (0) },
        { "length with its top bit set", withLength (0x80000000u | (juce::uint32) valid.getSize()) },
        { "length of all ones", withLength (0xffffffffu) },
        { "8 bytes", prefix (8) },
        { "4 bytes", prefix (4) },
        { "nothing", juce::MemoryBlock() },
        { "text that is not XML", wrap ("mix = 5, style = 7") },
        { "an unclosed root", wrap (header + " <PARAMETERS>" + param (mixID, "5")) },
        { "a repeated attribute", wrap (header + " <PARAMETERS><PARAM id=\"lofi\" value=\"20\" value=\"30\"/>"
                                        + param (mixID, "5") + "</PARAMETERS>") },
        { "a repeated attribute deeper down", wrap (header + " <PARAMETERS>" + param (mixID, "5")
                                                    + "<n><m a=\"1\" b=\"2\" a=\"3\"/></n></PARAMETERS>") },
        { "only zero bytes as text", wrapBytes (std::array<char, 16> {}.data(), 16) },
    });
}

TEST (SavedState, TextsThatWouldHangOrOverrunTheParserChangeNothing)
{
    // Valid children come first, so only the shape that follows them can make the block refused.
    const auto children = param (mixID, "5") + param (styleID, "4");
    const auto inRoot = [&children] (const juce::String& inside)
    {
        return wrap (header + " <PARAMETERS>" + children + inside + "</PARAMETERS>");
    };

    // Text bytes that are not valid UTF-8: a lead byte cut off at the end, an overlong encoding,
    // an encoded surrogate, and a tail hidden after a zero byte.
    const char cutOffSequence[] = "<PARAMETERS><PARAM id=\"mix\" value=\"5\"/>x\xf5";
    const char overlong[] = "<PARAMETERS><PARAM id=\"mix\" value=\"5\" n=\"\xc1\x81\"/></PARAMETERS>";
    const char surrogate[] = "<PARAMETERS><PARAM id=\"mix\" value=\"5\" n=\"\xed\xa0\x80\"/></PARAMETERS>";
    const char hiddenTail[] = "<PARAMETERS><PARAM id=\"mix\" value=\"5\"/></PARAMETERS>\0\xf5";

    juce::String nested;

    // maxElements opening tags plus the root and two children exceed the element limit.
    for (int i = 0; i < SavedStateScreening::maxElements; ++i)
        nested << "<n>";

    for (int i = 0; i < SavedStateScreening::maxElements; ++i)
        nested << "</n>";

    expectEachChangesNothing ({
        { "text after a processing instruction", inRoot ("<?pi?>x") },
        { "white space, then text after an instruction", inRoot (" <?pi?> \n x") },
        { "a comment, an instruction, then text", inRoot ("<!--c--><?pi?><!--d-->x") },
        { "an unquoted value running into an instruction", inRoot ("<P id=#a<?xml ?>\nA</P>") },
        { "a hex reference cut off by the end", wrap (header + " <PARAMETERS>" + children + "&#x") },
        { "a hex reference with digits cut off by the end", wrap (header + " <PARAMETERS>" + children + "&#x1F") },
        { "an entity that is parsed again as elements", inRoot ("&<a>&#x;") },
        { "a document type whose entity loops", wrap ("<!DOCTYPE PARAMETERS [<!ENTITY x \";;;;&\">]><PARAMETERS>" + children + "&x;</PARAMETERS>") },
        { "a sequence cut off before the end", wrapBytes (cutOffSequence, sizeof (cutOffSequence) - 1) },
        { "an overlong sequence", wrapBytes (overlong, sizeof (overlong) - 1) },
        { "a surrogate", wrapBytes (surrogate, sizeof (surrogate) - 1) },
        { "bytes after a zero inside the text", wrapBytes (hiddenTail, sizeof (hiddenTail) - 1) },
        { "a binary attribute of impossible size", inRoot ("<n base64:b=\"-1.AAAA\"/>") },
        { "a binary attribute of 2 GB", inRoot ("<n base64:b=\"2000000000.AAAA\"/>") },
        { "elements nested too deep", inRoot (nested) },
        { "a text longer than the limit", inRoot (juce::String::repeatedString (" ", (int) SavedStateScreening::maxTextBytes)) },
    });
}

TEST (SavedState, DamagedStatesFoundByFuzzingReturnPromptlyAndChangeNothing)
{
    // Files found by fuzzing, read from the corpus folder; each must return within the second and
    // change nothing.
    expectEachChangesNothing ({
        { "state-parser-hang.bin", corpusFile ("state-parser-hang.bin") },
        { "state-invalid-utf8.bin", corpusFile ("state-invalid-utf8.bin") },
        { "state-invalid-utf8-2.bin", corpusFile ("state-invalid-utf8-2.bin") },
    });
}

// Near misses of the shapes turned away: each of these is still restored.
TEST (SavedState, HarmlessNeighboursOfTheRefusedShapesAreRestored)
{
    const auto children = param (mixID, "5") + param (styleID, "4");
    const auto inRoot = [&children] (const juce::String& inside)
    {
        // Returns bare text; the loop below wraps it.
        return header + " <PARAMETERS>" + children + inside + "</PARAMETERS>";
    };

    // Nested so that the total comes to exactly maxElements, which the screening still accepts.
    juce::String nested;

    // The root and the two children open three elements.
    for (int i = 0; i < SavedStateScreening::maxElements - 3; ++i)
        nested << "<n>";

    for (int i = 0; i < SavedStateScreening::maxElements - 3; ++i)
        nested << "</n>";

    // Each text must still restore mix 5 and style 4.
    const std::vector<std::pair<const char*, juce::String>> texts {
        { "no header", "<PARAMETERS>" + children + "</PARAMETERS>" },
        { "line breaks and tabs", header + "\r\n<PARAMETERS>\n\t" + children + "\r\n</PARAMETERS>\n" },
        { "an instruction followed by an element", inRoot ("<?pi data?><n/>") },
        { "an instruction and a comment before the root", header + " <?pi?> <!-- note --> <PARAMETERS>" + children + "</PARAMETERS>" },
        { "comments and text", inRoot ("<!-- c -->text &amp; more") },
        { "a CDATA section", inRoot ("<![CDATA[a < b && c]]>") },
        { "references", inRoot ("<n a=\"&lt;&#x41;&#65;&quot;\"/>&#x1F600;") },
        { "a hex reference with nine digits at the end", header + " <PARAMETERS>" + children + "</PARAMETERS>&#x123456789" },
        { "non-ASCII text", inRoot (juce::String (juce::CharPointer_UTF8 ("<n name=\"Gr\xc3\xbc\xc3\x9f\x65 \xe2\x98\x8e \xf0\x9f\x93\x9e\"/>"))) },
        { "nesting just within the limit", inRoot (nested) },
    };

    for (const auto& [name, text] : texts)
    {
        SCOPED_TRACE (name);
        // A fresh instance per text, so a refusal would show as mix and style at their defaults.
        TKMurmulineAudioProcessor processor;
        restore (processor, wrap (text));
        EXPECT_FLOAT_EQ (test::parameterValue (processor, mixID), 5.0f);
        EXPECT_FLOAT_EQ (test::parameterValue (processor, styleID), 4.0f);
    }
}

namespace
{
    // The six values and the network's two, as the plug-in before the network stage wrote
    // them (six children) or as it writes them now (eight).
    juce::String sixChildren()
    {
        // The six values in ID order, as the earlier plug-in wrote them.
        return param (inputID, "-7.75") + param (lofiID, "63.5") + param (mixID, "41") + param (outputID, "5.5")
             + param (strengthID, "37.25") + param (styleID, "12");
    }

    void expectTheSixOfSixChildren (TKMurmulineAudioProcessor& processor)
    {
        // In allIds order: style 12, strength 37.25, lofi 63.5, input −7.75, mix 41, output 5.5.
        EXPECT_EQ (values (processor), (std::array<float, 6> { 12.0f, 37.25f, 63.5f, -7.75f, 41.0f, 5.5f }));
    }
}

// Each earlier generation of the state loads with what came after it at its default, over a
// fresh instance and over one in use with every later parameter moved: the six before the
// network (codec Off, no loss); the eight before the talker's processing (it and DTX Off),
// its children in any order; a state of a later build, whose child this build does not know,
// which it ignores; the ten before the codec list grew, whose codec is the codec; and the
// eleven before jitter, which loads with none.
TEST (SavedState, EachEarlierGenerationLoadsWithWhatCameAfterItAtItsDefault)
{
    struct Generation
    {
        const char* what;
        juce::String children;
        float codec, packetLoss;
        // The codec value expected after loading; by default it equals the call codec, since
        // before the eleven-child state one codec child fills both.
        float earlierCodec = codec;
    };

    const Generation generations[] {
        { "six children, before the network", sixChildren(), 0.0f, 0.0f },
        { "eight children, before the talker's processing", param (codecID, "4") + sixChildren() + param (packetLossID, "8.5"),
          4.0f, 8.5f },
        { "eight children and one this build does not know",
          param (codecID, "3") + sixChildren() + param (packetLossID, "8.5") + param ("echo", "0.75"), 3.0f, 8.5f },
        { "ten children, before the codec list grew",
          param (codecID, "10") + param (dtxID, "0") + sixChildren() + param (packetLossID, "2") + param (voiceProcessingID, "0"),
          10.0f, 2.0f },
        { "eleven children, before jitter",
          param (callCodecID, "13") + param (codecID, "0") + param (dtxID, "0") + sixChildren() + param (packetLossID, "3")
            + param (voiceProcessingID, "0"),
          13.0f, 3.0f, 0.0f },
    };

    for (const auto& generation : generations)
    {
        SCOPED_TRACE (generation.what);
        // Each generation's children go into a current envelope with the header.
        const auto state = wrap (header + " <PARAMETERS>" + generation.children + "</PARAMETERS>");

        auto inUse = movedOffDefaults();
        // The later parameters are moved too: loading an older state must reset them, unlike a
        // missing lofi child in a current state, which keeps its value.
        test::setParameter (*inUse, callCodecID, 14.0f);
        test::setParameter (*inUse, packetLossID, 12.5f);
        test::setParameter (*inUse, voiceProcessingID, 3.0f);
        test::setParameter (*inUse, dtxID, 1.0f);
        test::setParameter (*inUse, jitterID, 150.0f);

        TKMurmulineAudioProcessor fresh;

        // The same state over a fresh instance and one in use must end the same.
        for (auto* processor : { &fresh, inUse.get() })
        {
            restore (*processor, state);
            expectTheSixOfSixChildren (*processor);
            EXPECT_EQ (test::parameterValue (*processor, codecID), generation.earlierCodec);
            EXPECT_EQ (test::parameterValue (*processor, callCodecID), generation.codec);
            EXPECT_EQ (test::parameterValue (*processor, packetLossID), generation.packetLoss);
            EXPECT_EQ (test::parameterValue (*processor, voiceProcessingID), 0.0f);
            EXPECT_EQ (test::parameterValue (*processor, dtxID), 0.0f);
            // Voice processing, DTX and jitter are newer than every generation here and must come
            // back 0.
            EXPECT_EQ (test::parameterValue (*processor, jitterID), 0.0f);
        }
    }
}

TEST (SavedState, AStateWithTheNetworkRestoresAllEight)
{
    TKMurmulineAudioProcessor source;
    test::setParameter (source, styleID, 12.0f);
    test::setParameter (source, codecID, 9.0f);
    test::setParameter (source, packetLossID, 17.25f);

    TKMurmulineAudioProcessor restored;
    restore (restored, save (source));
    // The six follow the source, and codec 9 and packet loss 17.25 come back as well.
    EXPECT_EQ (values (restored), values (source));
    EXPECT_EQ (test::parameterValue (restored, codecID), 9.0f);
    EXPECT_EQ (test::parameterValue (restored, packetLossID), 17.25f);
}

// A state from before the talker's processing, loaded over an instance that had it and DTX on,
// then sounds exactly as that state did: nothing new runs.
TEST (SavedState, AnEightParameterStateSoundsAsBeforeOverAnInstanceThatHadProcessingOn)
{
    const auto oldState = wrap (header + " <PARAMETERS>" + param (codecID, "4") + sixChildren() + param (packetLossID, "8.5")
                                + "</PARAMETERS>");

    TKMurmulineAudioProcessor inUse;
    test::setParameter (inUse, voiceProcessingID, 3.0f);
    test::setParameter (inUse, dtxID, 1.0f);
    // The old state returns voice processing and DTX to 0 over the 3 and 1 set above.
    restore (inUse, oldState);

    // Against the same settings with the two never touched.
    TKMurmulineAudioProcessor untouched;
    restore (untouched, oldState);
    const auto input = test::speechShapedNoise (48000.0, 2, 48000, 41);
    auto restored = input, reference = input;
    for (auto* processor : { &inUse, &untouched })
    {
        // Same seed, rate and block size for both, so any difference can come only from the
        // settings.
        processor->seedLoFiRandom (3);
        test::prepareSettled (*processor, 48000.0, 512);
        test::processInBlocks (*processor, processor == &inUse ? restored : reference, 512);
    }
    // Exact equality: once reset, the two features leave no trace in the output.
    EXPECT_EQ (test::maxAbsDifference (restored, reference), 0.0f);
}

// A state saved with a codec the earlier list lacks keeps it, though the earlier parameter,
// saved beside it, still holds an older choice (its children come first in the state): and a
// host that then sets the earlier parameter to the value it already holds, as hosts do after
// loading a session, leaves it too.
TEST (SavedState, ACodecTheEarlierListLacksSurvivesTheEarlierParameterSavedBesideIt)
{
    TKMurmulineAudioProcessor source;
    test::setParameter (source, codecID, 6.0f);
    test::setParameter (source, callCodecID, 13.0f);
    // Setting the call codec to 13 leaves codec at 6.
    ASSERT_EQ (test::parameterValue (source, codecID), 6.0f) << "the earlier list cannot show it";

    TKMurmulineAudioProcessor restored;
    // The target's codec starts at 2, so the restored 6 is visible.
    test::setParameter (restored, codecID, 2.0f);
    // callCodec is restored before codec; writing codec 6 afterwards must not pull the call codec
    // back.
    restore (restored, save (source));
    EXPECT_EQ (test::parameterValue (restored, callCodecID), 13.0f);
    EXPECT_EQ (test::parameterValue (restored, codecID), 6.0f);

    // A host writing the value codec already holds leaves the call codec alone as well.
    test::setParameter (restored, codecID, 6.0f);
    EXPECT_EQ (test::parameterValue (restored, callCodecID), 13.0f);
}

TEST (SavedState, AnUnreadableNetworkValueKeepsItsParameterAsItWas)
{
    TKMurmulineAudioProcessor processor;
    test::setParameter (processor, codecID, 6.0f);
    test::setParameter (processor, packetLossID, 4.0f);
    // NaN and an unreadable exponent leave codec at 6 and packet loss at 4, while the six children
    // still load.
    restore (processor, wrap (header + " <PARAMETERS>" + param (codecID, "nan") + param (packetLossID, "1e99999999999")
                              + sixChildren() + "</PARAMETERS>"));

    EXPECT_EQ (test::parameterValue (processor, codecID), 6.0f);
    EXPECT_EQ (test::parameterValue (processor, packetLossID), 4.0f);
}

// The fuzzer starts from its dictionary and its valid seeds: a parameter they do not name is one
// whose restore it reaches only by luck.
TEST (SavedStateFuzzing, TheDictionaryAndTheValidSeedsNameEveryParameter)
{
    TKMurmulineAudioProcessor processor;
    const auto dictionary = juce::File (MURMULINE_STATE_DICTIONARY).loadFileAsString();
    // Only files matching seed-valid-*.bin at the top of the corpus folder count as valid seeds.
    const auto seeds = juce::File (MURMULINE_STATE_CORPUS).findChildFiles (juce::File::findFiles, false, "seed-valid-*.bin");
    ASSERT_TRUE (dictionary.isNotEmpty());
    ASSERT_FALSE (seeds.isEmpty());

    for (auto* parameter : processor.getParameters())
    {
        // The cast to a reference throws if any parameter lacks an ID.
        const auto id = dynamic_cast<juce::AudioProcessorParameterWithID&> (*parameter).paramID;
        // Each ID must appear in the dictionary as a quoted entry holding the ID in escaped
        // quotes, such as "\"mix\"".
        EXPECT_TRUE (dictionary.contains ("\"\\\"" + id + "\\\"\"")) << id << " is missing from fuzz/state.dict";

        for (const auto& seed : seeds)
        {
            juce::MemoryBlock block;
            ASSERT_TRUE (seed.loadFileAsData (block));
            // Every valid seed must contain id="…" for every parameter.
            EXPECT_TRUE (textOf (block).contains ("id=\"" + id + "\"")) << seed.getFileName() << " does not name " << id;
        }
    }
}
