/*
 * Tests how TindrelProcessor saves and restores what a host keeps: a JUCE binary XML blob holding
 * every host parameter, the preset name, the modified flag and the sample in a sample_data
 * attribute. Helpers build blobs by hand (binary), read their text back (textOf), load an easily
 * recognised ramp sample and snapshot the sample buffer and the parameter values, so each test
 * compares a processor before and after setStateInformation. Refused blobs must leave parameters,
 * sample and flags as they were, and fuzzed blobs must leave only finite values. A listener then
 * checks which changes tell the host that its state changed outside the parameters, and from which
 * thread.
 */
#include "core/ParameterIndex.h"
#include "core/TindrelProcessor.h"
#include "presets/Base64.h"
#include "presets/SampleFixtures.h"
#include "presets/TemporaryTree.h"
#include "support/HostParameter.h"
#include "support/HostileXml.h"
#include "support/MessageLoop.h"
#include "support/TemporaryFolderVariable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>

namespace
{
    juce::MemoryBlock saveState (TindrelProcessor& processor)
    {
        juce::MemoryBlock blob;
        processor.getStateInformation (blob);
        return blob;
    }

    // One block of n silent stereo frames with no MIDI. That is enough for parameter values set
    // outside a block to reach the kernel.
    void renderBlock (TindrelProcessor& processor, int n = 256)
    {
        juce::AudioBuffer<float> buffer (2, n);
        buffer.clear();
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }

    // A sample that is easy to recognise: a ramp of frames, one per channel.
    void loadRampSample (TindrelProcessor& processor, int frames)
    {
        // Channel 0 ramps from -0.5 up to just under 0.5 and channel 1 holds 0.25. For example,
        // with 3000 frames, frame 1500 is 0.0.
        std::vector<std::vector<float>> channels { std::vector<float> ((size_t) frames), std::vector<float> ((size_t) frames, 0.25f) };

        for (int i = 0; i < frames; ++i)
            channels[0][(size_t) i] = (float) i / (float) frames - 0.5f;

        const auto wav = makeWavFile (channels, 48000.0, 24);

        // A failed ASSERT here returns from this helper only, not from the calling test.
        ASSERT_TRUE (processor.getTindrelPresetManager().getTindrelParser()
                         .loadSampleFromBase64 (juce::String (base64Encode (wav.getData(), wav.getSize()))));
    }

    // The sample's length, channel count, rate and up to the first 64 values of channel 0, which
    // is enough to tell one sample from another.
    struct SampleSnapshot
    {
        int64_t length;
        int channels;
        double rate;
        std::vector<float> first;

        bool operator== (const SampleSnapshot& o) const
        {
            return length == o.length && channels == o.channels && rate == o.rate && first == o.first;
        }
    };

    // JUCE's binary XML of a text, as a host hands a state back.
    juce::MemoryBlock binary (const juce::String& text)
    {
        juce::MemoryBlock blob;
        juce::MemoryOutputStream out (blob, false);
        // The same magic a saved blob starts with, then a length word, then the text with the zero
        // byte that writeString adds.
        out.writeInt (0x21324356);
        out.writeInt ((int) text.getNumBytesAsUTF8() + 1);
        out.writeString (text);
        return blob;
    }

    // The text of a state's binary XML.
    juce::String textOf (const juce::MemoryBlock& state)
    {
        // Skips the 8-byte header and drops the terminator, hence size minus 9.
        return juce::String::fromUTF8 ((const char*) state.getData() + 8, (int) state.getSize() - 9);
    }

    SampleSnapshot snapshot (TindrelProcessor& processor)
    {
        // Holds the buffer's read lock while copying, so the view stays the same during the copy.
        SampleBuffer::LockedReadScope scope (processor.getTindrelKernel().sampleBuffer);
        const auto& view = scope.getView();
        // A sample shorter than 64 frames is copied whole.
        const auto count = (size_t) std::min<int64_t> (view.length, 64);
        return { view.length, view.numChannels, view.sampleRate,
                 std::vector<float> (view.channels[0], view.channels[0] + count) };
    }

    // Each parameter's value as the host sees it (a switch holds any value of its side).
    std::map<juce::String, float> parameterValues (TindrelProcessor& processor)
    {
        std::map<juce::String, float> values;

        // Anything that is not a RangedAudioParameter is skipped. A bool is folded to 0 or 1, so a
        // switch restored to another value on the same side still compares equal.
        for (auto* p : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                values[ranged->paramID] = dynamic_cast<juce::AudioParameterBool*> (p) != nullptr
                                              ? (ranged->getValue() >= 0.5f ? 1.0f : 0.0f)
                                              : ranged->getValue();

        return values;
    }
}

TEST (HostState, BlobIsBinaryXmlOfTheParameterState)
{
    TindrelProcessor processor;
    const auto blob = saveState (processor);
    const auto* bytes = static_cast<const uint8_t*> (blob.getData());

    ASSERT_GT (blob.getSize(), 9u);
    // The length word, read little-endian, counts the text alone: the size minus the 8 header
    // bytes and the final terminator.
    EXPECT_EQ (std::string (bytes, bytes + 4), "VC2!");
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (uint32_t) blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    const auto xml = juce::parseXML (juce::String::fromUTF8 ((const char*) bytes + 8, (int) blob.getSize() - 9));
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("Parameters"));
    EXPECT_EQ (xml->getStringAttribute ("PresetName"), "DEFAULT");   // the start-up preset
    EXPECT_FALSE (xml->getBoolAttribute ("HasPresetBeenModified"));
    EXPECT_TRUE (xml->getStringAttribute ("sample_data").isNotEmpty());

    int params = 0;
    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
    {
        EXPECT_TRUE (child->hasAttribute ("id"));
        EXPECT_TRUE (child->hasAttribute ("value"));
        ++params;
    }
    // There is one PARAM child per host parameter, each with an id and a value.
    EXPECT_EQ (params, (int) processor.getKernel().getParameterList().hostParameters.size());
}

TEST (HostState, RestoresEveryParameterTheSampleTheNameAndTheModifiedFlag)
{
    TindrelProcessor source;
    // A fixed seed gives the same values on every run.
    juce::Random random (7);

    for (auto* p : source.getKernel().getParameterList().hostParameters)
    {
        auto* hostParameter = source.getParameterState().getParameter (p->id);
        // setValueNotifyingHost takes a normalised value, so nextFloat can land anywhere in each
        // parameter's range.
        hostParameter->setValueNotifyingHost (random.nextFloat());
    }

    // A ramp rather than the default sample, so the restored sample can only have come from the
    // blob.
    loadRampSample (source, 3000);
    source.getPresetManager().presetModified = true;

    TindrelProcessor restored;
    const auto blob = saveState (source);
    // Restored into a fresh processor, so every value checked below had to come from the blob.
    restored.setStateInformation (blob.getData(), (int) blob.getSize());

    const auto expected = parameterValues (source);
    const auto actual = parameterValues (restored);

    // "Record" acts and is no setting: a restore leaves it off.
    for (const auto& [id, value] : expected)
        EXPECT_NEAR (actual.at (id), id == "Record" ? 0.0f : value, 1.0e-6f) << id;

    EXPECT_TRUE (restored.getPresetManager().presetModified);
    EXPECT_EQ (restored.getPresetManager().restoredPresetName, "DEFAULT");

    const auto sample = snapshot (restored);
    const auto original = snapshot (source);
    EXPECT_EQ (sample.length, 3000);
    EXPECT_EQ (sample.rate, 48000.0);
    ASSERT_EQ (sample.first.size(), original.first.size());

    // The tolerance is one step of 24-bit audio, 2 to the minus 23, since the sample went through
    // a 24-bit WAV.
    for (size_t i = 0; i < sample.first.size(); ++i)
        EXPECT_NEAR (sample.first[i], original.first[i], 1.0f / 8388608.0f);

    // The restored values reach the kernel at the next block.
    renderBlock (restored);
    // One block later, the kernel's current value must match the processor's value for the same
    // parameter.
    const auto& gate = *restored.getKernel().getParameterList().getParameter (ParameterIndex::ArpeggiatorGate);
    EXPECT_NEAR (restored.getKernel().getCurrentValue (gate.index), restored.getParameterValue (gate.index), 1.0e-3f);
}

TEST (HostState, AStateWithoutASampleLoadsTheDefaultSample)
{
    TindrelProcessor source;
    // The processor's own state as XML, which has no sample_data attribute. It is renamed so the
    // restored name shows that the blob was read.
    auto xml = source.getParameterState().copyState().createXml();
    xml->setAttribute ("PresetName", "Somewhere");

    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*xml, blob);

    TindrelProcessor restored;
    // A ramp is loaded first so the restore visibly replaces it. The numbers below are those of
    // the default sample.
    loadRampSample (restored, 100);
    restored.setStateInformation (blob.getData(), (int) blob.getSize());

    const auto sample = snapshot (restored);
    EXPECT_EQ (sample.length, 110348);
    EXPECT_EQ (sample.channels, 2);
    EXPECT_EQ (sample.rate, 44100.0);
    EXPECT_EQ (restored.getPresetManager().restoredPresetName, "Somewhere");
    // This XML carries no modified flag, and the restore reads that as not modified.
    EXPECT_FALSE (restored.getPresetManager().presetModified);
}

TEST (HostState, RefusedBlobsChangeNothing)
{
    // As hosts built on GTK or Qt set it: JUCE's parser takes "ENTITY" in the spellings its
    // case folding gives.
    const ScopedLocale locale (utf8Locale);
    ASSERT_TRUE (locale.isSet());

    TindrelProcessor source;
    setPlain (source, "ArpeggiatorGate", 80.0f);
    const auto good = saveState (source);
    const auto goodText = textOf (good);

    // Copies the good blob and overwrites its magic and length words, keeping the text.
    const auto withHeader = [&] (uint32_t magic, int32_t length)
    {
        auto blob = good;
        auto* words = static_cast<uint32_t*> (blob.getData());
        words[0] = magic;
        words[1] = (uint32_t) length;
        return blob;
    };

    juce::String deep;
    // 20000 nested elements, none of them closed.
    for (int i = 0; i < 20000; ++i) deep << "<a>";

    // Puts four extra characters at the start of the sample's value, so it no longer decodes to
    // the saved sample.
    auto badSample = goodText.replace ("sample_data=\"", "sample_data=\"QUJD");
    struct Case { juce::String what; juce::MemoryBlock blob; };
    std::vector<Case> cases {
        { "empty", juce::MemoryBlock() },
        { "eight bytes", juce::MemoryBlock (good.getData(), 8) },
        { "wrong magic", withHeader (0x12345678, (int32_t) good.getSize() - 9) },
        { "zero length", withHeader (0x21324356, 0) },
        { "negative length", withHeader (0x21324356, -5) },
        { "truncated", juce::MemoryBlock (good.getData(), good.getSize() / 2) },
        { "not XML", binary ("this is not xml at all") },
        { "wrong root", binary (goodText.replace ("<Parameters", "<Settings").replace ("</Parameters>", "</Settings>")) },
        { "corrupt sample", binary (badSample) },
        { "deep nesting", binary ("<Parameters>" + deep) },
        { "an entity naming itself", binary ("<!DOCTYPE Parameters [<!ENTITY a \"x&a;\">]>\n"
                                             + goodText.replace ("PresetName=\"", "PresetName=\"&a;")) },
    };

    // Adds one case per prolog from entityDeclaringPrologs, each using the declared entity in the
    // preset name.
    for (const auto& prolog : entityDeclaringPrologs ("Parameters", "Declared"))
        cases.push_back ({ "an entity declared: " + juce::String (prolog.what),
                           binary (prolog.text + goodText.replace ("PresetName=\"", "PresetName=\"&e;")) });

    TindrelProcessor target;
    // The target differs from the source in gate, sample and modified flag, so any partial restore
    // would show in the checks below.
    setPlain (target, "ArpeggiatorGate", 20.0f);
    loadRampSample (target, 500);
    target.getPresetManager().presetModified = true;

    const auto valuesBefore = parameterValues (target);
    const auto sampleBefore = snapshot (target);

    for (const auto& c : cases)
    {
        // Every case runs on the same target, so a case that changed anything would also fail
        // every case after it.
        target.setStateInformation (c.blob.getData(), (int) c.blob.getSize());

        EXPECT_EQ (parameterValues (target), valuesBefore) << c.what;
        EXPECT_TRUE (snapshot (target) == sampleBefore) << c.what;
        EXPECT_TRUE (target.getPresetManager().presetModified) << c.what;
        // The name stays empty because nothing restored one.
        EXPECT_TRUE (target.getPresetManager().restoredPresetName.isEmpty()) << c.what;
    }
}

// Markup that only holds the text of declarations declares nothing, in any locale: such a
// state loads whole.
TEST (HostState, TextThatOnlyLooksLikeADeclarationLoads)
{
    const ScopedLocale locale (utf8Locale);
    ASSERT_TRUE (locale.isSet());

    TindrelProcessor source;
    setPlain (source, "ArpeggiatorGate", 80.0f);
    loadRampSample (source, 100);
    const auto goodText = textOf (saveState (source));

    for (const auto& prolog : declarationLookalikes())
    {
        SCOPED_TRACE (prolog.what);
        // Puts each lookalike prolog before the saved text. The "Kept " prefix shows that the name
        // came from this blob.
        const auto blob = binary (prolog.text + goodText.replace ("PresetName=\"", "PresetName=\"Kept "));

        TindrelProcessor target;
        target.setStateInformation (blob.getData(), (int) blob.getSize());

        EXPECT_NEAR (target.getParameterValue (ParameterIndex::ArpeggiatorGate), 80.0f, 0.01f);
        EXPECT_EQ (target.getPresetManager().restoredPresetName, "Kept DEFAULT");
        EXPECT_EQ (snapshot (target).length, 100);
    }
}

TEST (HostState, ValuesThatAreNotNumbersCountAsMissing)
{
    TindrelProcessor source;
    setPlain (source, "ArpeggiatorGate", 80.0f);
    setPlain (source, "AmpAttack", 500.0f);
    auto xml = source.getParameterState().copyState().createXml();

    // One value is NaN and one is a number followed by letters. Every other PARAM stays valid.
    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
    {
        if (child->getStringAttribute ("id") == "AmpAttack")
            child->setAttribute ("value", "nan");
        if (child->getStringAttribute ("id") == "AmpDecay")
            child->setAttribute ("value", "12abc");
    }

    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*xml, blob);

    TindrelProcessor target;
    // The target is set away from the defaults, so taking a default shows in the checks.
    setPlain (target, "AmpAttack", 1000.0f);
    setPlain (target, "AmpDecay", 700.0f);
    target.setStateInformation (blob.getData(), (int) blob.getSize());

    // Like a parameter the state doesn't list, they take their defaults.
    const auto& list = target.getKernel().getParameterList();
    EXPECT_NEAR (target.getParameterValue (ParameterIndex::ArpeggiatorGate), 80.0f, 0.01f);
    EXPECT_NEAR (target.getParameterValue (ParameterIndex::AmpAttack), list.getParameter (ParameterIndex::AmpAttack)->defaultValue, 0.5f);
    EXPECT_NEAR (target.getParameterValue (ParameterIndex::AmpDecay), list.getParameter (ParameterIndex::AmpDecay)->defaultValue, 0.5f);
}

TEST (HostState, FuzzedBlobsNeverCrashAndLeaveAUsableState)
{
    TindrelProcessor source;
    loadRampSample (source, 64);   // a small sample keeps each round quick
    const auto good = saveState (source);
    juce::Random random (1234);
    TindrelProcessor target;

    for (int round = 0; round < 300; ++round)
    {
        auto blob = good;
        auto* bytes = static_cast<uint8_t*> (blob.getData());
        // Each round overwrites 1 to 8 random bytes anywhere: header, markup or sample data alike.
        const int mutations = 1 + random.nextInt (8);

        for (int m = 0; m < mutations; ++m)
            bytes[random.nextInt ((int) blob.getSize())] = (uint8_t) random.nextInt (256);

        // Half the rounds also pass a random shorter size, from zero up to one byte short of the
        // whole blob.
        const auto size = random.nextBool() ? (int) blob.getSize() : random.nextInt ((int) blob.getSize());
        target.setStateInformation (blob.getData(), size);

        // Only finiteness is checked, since a fuzzed blob may be refused or partly taken.
        for (auto* p : target.getParameters())
            ASSERT_TRUE (std::isfinite (p->getValue())) << "round " << round;
    }

    // One block after the last round shows the processor still renders.
    renderBlock (target);
}

TEST (HostState, HostChangesReachTheKernelAndMarkThePresetModified)
{
    TindrelProcessor processor;
    processor.prepareToPlay (44100.0, 256);
    // Cleared here, so the flag checked below can only have been set by the host's change.
    processor.getPresetManager().presetModified = false;

    setPlain (processor, "AmpRelease", 1234.0f);
    renderBlock (processor);

    EXPECT_TRUE (processor.getPresetManager().presetModified);
    EXPECT_NEAR (processor.getKernel().getCurrentValue (ParameterIndex::AmpRelease),
                 processor.getParameterValue (ParameterIndex::AmpRelease), 0.01f);
    // Besides matching the processor, the kernel value must be near the plain value the host set.
    EXPECT_NEAR (processor.getKernel().getCurrentValue (ParameterIndex::AmpRelease), 1234.0f, 10.0f);
}

TEST (HostState, RandomisingIsOneUndoStepAndKeepsExcludedParameters)
{
    TindrelProcessor processor;
    auto& undo = processor.getUndoManager();
    // Cleared, so the two undos below lead back exactly to the state before randomising.
    undo.clearUndoHistory();

    const auto volumeBefore = processor.getParameterValue (ParameterIndex::Volume);
    const auto before = parameterValues (processor);

    processor.randomiseParameters();
    const auto first = parameterValues (processor);
    EXPECT_NE (first, before);
    // Volume is one of the excluded parameters, so randomising leaves it unchanged.
    EXPECT_EQ (processor.getParameterValue (ParameterIndex::Volume), volumeBefore);

    processor.randomiseParameters();
    EXPECT_NE (parameterValues (processor), first);

    // Each randomise is a single undo step: the first undo returns to the first random values, the
    // second to the start.
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (parameterValues (processor), first);
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (parameterValues (processor), before);
}

//==============================================================================
namespace
{
    // What a processor tells its host that what the host saves changed outside the parameters
    // (JUCE's VST3 wrapper hands it on as IComponentHandler2::setDirty), and whether it ever
    // told it off the message thread.
    struct StateChangeListener : juce::AudioProcessorListener
    {
        // Counts only notices marked nonParameterStateChanged, and records whether any of them
        // came from a thread other than the message thread.
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (! details.nonParameterStateChanged)
                return;

            if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
                offMessageThread = true;

            ++told;
        }

        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

        std::atomic<int> told { 0 };
        std::atomic<bool> offMessageThread { false };
    };
}

// The host hears of each change of what it saves that no parameter shows, once and from the
// message thread: a file loaded, a crop, a take made the sample (on the recorder's thread), a
// preset loaded. A state the host restored tells it nothing, nor does a crop refused.
TEST (HostState, TheHostHearsOfEachChangeNoParameterShows)
{
    // Loads and crops go through the sample adapter held by the preset manager's parser.
    const auto adapterOf = [] (TindrelProcessor& p) -> SampleBufferAdapter& { return p.getTindrelPresetManager().getTindrelParser().getAdapter(); };

    const struct
    {
        const char* what;
        std::function<void (TindrelProcessor&)> change;
        int told;
    } cases[] {
        { "a file loaded (LOAD, or dropped on the display)", [&] (TindrelProcessor& p)
          {
              const auto wav = makeWavFile ({ std::vector<float> (3000, 0.25f) }, 48000.0, 24);
              std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (new juce::MemoryInputStream (wav, true), true));
              // The reader is handed over, and the result must report the sample as loaded.
              ASSERT_TRUE (adapterOf (p).loadSample (std::move (reader)).loaded);
          }, 1 },
        { "a crop", [&] (TindrelProcessor& p) { ASSERT_TRUE (adapterOf (p).cropSample (0.25f, 0.75f)); }, 1 },
        { "a crop refused", [&] (TindrelProcessor& p) { ASSERT_FALSE (adapterOf (p).cropSample (0.5f, 0.5f)); }, 0 },
        { "a take made the sample", [] (TindrelProcessor& p)
          {
              // Record on, then four blocks of 512 frames are recorded.
              setPlain (p, ParameterIndex::Record, 1.0f);

              for (int block = 0; block < 4; ++block)
                  renderBlock (p, 512);

              // Made the sample once the processor's timer, with nothing left to do, sleeps (as a
              // long take's close on a busy machine may well outlast its last tick): the recorder
              // thread, asleep once it has nothing more to do for the take, is held meanwhile.
              auto& recorder = p.getRecorder();
              // Waits until the recorder has its buffers and sleeps, then holds its thread so it
              // cannot close the take before the timer sleeps.
              ASSERT_TRUE (dispatchMessagesUntil ([&recorder] { return recorder.areBuffersPrepared() && recorder.isThreadAsleep(); }));
              recorder.holdThread (true);
              setPlain (p, ParameterIndex::Record, 0.0f);
              // Record off. Once the timer sleeps and no parameter value is waiting to be flushed,
              // the recorder is let go and closes the take while the timer sleeps.
              ASSERT_TRUE (dispatchMessagesUntil ([&p] { return p.isTimerAsleep() && ! p.getParameterState().hasUnflushedParameterValues(); }));
              recorder.holdThread (false);
          }, 1 },
        { "a preset loaded", [] (TindrelProcessor& p)
          {
              Preset* saved = nullptr;
              // Saves the current state as a user preset and loads it back.
              ASSERT_TRUE (p.getPresetManager().saveUserPreset ("MINE", {}, &saved).wasOk());
              ASSERT_TRUE (p.getPresetManager().loadPreset (saved));
          }, 1 },
        { "a state restored", [] (TindrelProcessor& p)
          {
              // A second processor on the same folders, whose saved state carries a 3000-frame
              // ramp.
              TindrelProcessor other (p.getPresetManager().getFolders());
              loadRampSample (other, 3000);
              const auto blob = saveState (other);
              p.setStateInformation (blob.getData(), (int) blob.getSize());
              // The restore did take effect, yet the case expects no notice.
              ASSERT_EQ (snapshot (p).length, 3000);
          }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case gets a fresh temporary tree for its processor's folders, so presets and files
        // from one case don't carry over to the next.
        const TemporaryTree tree;
        const TemporaryFolderVariable tmpdir (tree.root.getFullPathName().toRawUTF8());
        TindrelProcessor processor (tree.folders());
        // Prepared for 512-frame blocks, the size the take case renders.
        processor.prepareToPlay (44100.0, 512);
        StateChangeListener listener;
        // Added before the change, so no notice it sends can be missed.
        processor.addListener (&listener);

        c.change (processor);

        if (c.told > 0)
        {
            // Waits for a first notice only when one is expected.
            EXPECT_TRUE (dispatchMessagesUntil ([&] { return listener.told.load() > 0; }));
        }

        // The chance to tell it more: the timer's ticks, and the watch's looks at a sleeping one.
        dispatchTimerTicks (40);
        // An exact count: a second notice, or any notice where none is expected, fails the case.
        EXPECT_EQ (listener.told.load(), c.told);
        EXPECT_FALSE (listener.offMessageThread.load());
        processor.removeListener (&listener);
    }
}
