// What the built VST3 sounds like to a host: pitch, level, automation and restored sessions.

#include "plugin/BuiltPlugin.h"

#include "engine/NoteConversions.h"
#include "engine/SignalTestHelpers.h"
#include "presets/SampleFixtures.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace
{
    constexpr double rate = 44100.0;

    juce::MidiBuffer oneNote (int note, int start, int length)
    {
        juce::MidiBuffer events;
        events.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), start);
        events.addEvent (juce::MidiMessage::noteOff (1, note), start + length);
        return events;
    }

    std::vector<float> leftChannel (const juce::AudioBuffer<float>& audio)
    {
        return { audio.getReadPointer (0), audio.getReadPointer (0) + audio.getNumSamples() };
    }

    // The note whose fundamental is strongest in x[from..to), among notes 24 to 108.
    int strongestNote (const std::vector<float>& x, int from, int to)
    {
        const std::vector<float> part (x.begin() + from, x.begin() + to);
        int best = -1;
        double strongest = 0.0;

        for (int note = 24; note <= 108; ++note)
        {
            const auto amplitude = testing_signals::amplitudeAt (part, noteToFrequency ((float) note), rate, 0);

            if (amplitude > strongest)
            {
                strongest = amplitude;
                best = note;
            }
        }

        return best;
    }

    double rms (const juce::AudioBuffer<float>& audio, int from, int count)
    {
        return audio.getRMSLevel (0, from, count);
    }

    // A saved session with its sample replaced by the bytes of an audio file, as the
    // base64 text of the file under "sample_data".
    juce::MemoryBlock withSample (const juce::MemoryBlock& session, const juce::MemoryBlock& audioFile)
    {
        return withPluginState (session, [&audioFile] (juce::XmlElement& plugin)
        {
            plugin.setAttribute ("sample_data", juce::Base64::toBase64 (audioFile.getData(), audioFile.getSize()));
        });
    }
}

// The default sample is middle C: note 60 plays it as recorded, 72 an octave up.
TEST (BuiltPluginSound, NotesSoundAtTheirPitch)
{
    for (int note : { 48, 60, 67, 72 })
    {
        SCOPED_TRACE (note);
        auto host = loadBuiltPlugin();
        ASSERT_NE (host, nullptr);

        const auto result = host->render (oneNote (note, 0, 30000), 30000);
        EXPECT_EQ (strongestNote (leftChannel (result.audio), 4410, 26460), note);
    }
}

TEST (BuiltPluginSound, AutomatingVolumeChangesTheLevel)
{
    auto host = loadBuiltPlugin();
    ASSERT_NE (host, nullptr);

    const auto before = host->render (oneNote (60, 0, 44100), 11025);
    ASSERT_TRUE (host->setParameterPlain ("Volume", -12.0f).wasOk());
    const auto after = host->render ({}, 11025);

    // The level a quarter of a second on, against where the note would have been: the sample
    // decays, so compare with a render of the same note left at 0 dB.
    auto reference = loadBuiltPlugin();
    ASSERT_NE (reference, nullptr);
    reference->render (oneNote (60, 0, 44100), 11025);
    const auto unchanged = reference->render ({}, 11025);

    ASSERT_GT (rms (before.audio, 4410, 4410), 0.01);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (rms (after.audio, 2048, 8192) / rms (unchanged.audio, 2048, 8192)), -12.0, 0.2);
}

// A session saved and opened again plays what was heard, from the same MIDI, whatever the
// instance held before (the host applies the values in its own order).
TEST (BuiltPluginSound, ARestoredSessionSoundsTheSame)
{
    auto first = loadBuiltPlugin();
    ASSERT_NE (first, nullptr);

    for (const auto& [id, value] : { std::pair { "SampleStart", 10.0f }, { "SampleEnd", 60.0f }, { "LoopStart", 30.0f },
                                     { "LoopMode", 1.0f }, { "FilterState", 1.0f }, { "FilterCutoff", 1200.0f },
                                     { "Tune", 5.0f }, { "DelayState", 1.0f }, { "AmpRelease", 300.0f } })
        ASSERT_TRUE (first->setParameterPlain (id, value).wasOk()) << id;

    const auto state = first->saveState();

    auto second = loadBuiltPlugin();
    ASSERT_NE (second, nullptr);

    for (const auto& [id, value] : { std::pair { "SampleStart", 80.0f }, { "SampleEnd", 95.0f }, { "LoopStart", 90.0f } })
        ASSERT_TRUE (second->setParameterPlain (id, value).wasOk()) << id;

    second->render ({}, 512);
    ASSERT_TRUE (second->restoreState (state).wasOk());
    second->setPosition (0);

    juce::MidiBuffer chord;

    for (int note : { 55, 62, 67 })
    {
        chord.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 300);
        chord.addEvent (juce::MidiMessage::noteOff (1, note), 20000);
    }

    const auto heard = first->render (chord, 44100);
    const auto restored = second->render (chord, 44100);

    ASSERT_GT (rms (heard.audio, 300, 20000), 0.01);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 44100; ++i)
            ASSERT_NEAR (restored.audio.getSample (c, i), heard.audio.getSample (c, i), 1.0e-5f) << c << " " << i;
}

// Settings that arrive before a note plays shape it from its first sample, as an offline bounce
// of the session plays it: a restored session (into a fresh instance or one that has played)
// and a value the host sets before the first block give a note at sample 0 its 2 s attack.
// Smoothing them from the old values would let the note take the default 2 ms attack.
TEST (BuiltPluginSound, SettingsGivenBeforeANoteShapeItFromItsFirstSample)
{
    constexpr float attack = 2000.0f;

    auto source = loadBuiltPlugin();
    ASSERT_NE (source, nullptr);
    ASSERT_TRUE (source->setParameterPlain ("AmpAttack", attack).wasOk());
    source->render ({}, 512);
    const auto session = source->saveState();

    auto reference = loadBuiltPlugin();
    ASSERT_NE (reference, nullptr);
    const auto quickAttack = reference->render (oneNote (60, 0, 44100), 44100);

    enum class Way { restoredIntoAFreshInstance, restoredAfterPlaying, setBeforeTheFirstBlock };

    for (const auto way : { Way::restoredIntoAFreshInstance, Way::restoredAfterPlaying, Way::setBeforeTheFirstBlock })
    {
        SCOPED_TRACE ((int) way);
        auto host = loadBuiltPlugin();
        ASSERT_NE (host, nullptr);

        if (way == Way::restoredAfterPlaying)
            host->render (oneNote (64, 0, 4410), 22050);

        if (way == Way::setBeforeTheFirstBlock)
            ASSERT_TRUE (host->setParameterPlain ("AmpAttack", attack).wasOk());
        else
            ASSERT_TRUE (host->restoreState (session).wasOk());

        const auto heard = host->render (oneNote (60, 0, 44100), 44100);

        // The level against the same note with the quick attack (the sample itself decays):
        // nearly silent for the first 50 ms, then rising.
        const auto gainAt = [&] (int from) { return rms (heard.audio, from, 2205) / rms (quickAttack.audio, from, 2205); };
        EXPECT_LT (gainAt (0), 0.05);
        EXPECT_GT (gainAt (22050), 4.0 * gainAt (4410));
    }
}

// Delay and Reverb switched on from the host's own main thread (which the plug-in can't tell
// apart from any other thread: its message thread is not that one), or a session restored
// there with both on, sound from the first block when the host plays in real-time mode on an
// audio thread of its own, as fast as it can: the same as the host's offline bounce, where a
// dry start would show in the note at the very start and in its echoes.
TEST (BuiltPluginSound, EffectsSwitchedOnFromTheHostsMainThreadSoundInRealTimeAsInABounce)
{
    constexpr int length = 110250, blockSize = 512;
    juce::MidiBuffer notes;

    for (const auto& [note, start] : { std::pair { 60, 0 }, { 67, 66150 } })
    {
        notes.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), start);
        notes.addEvent (juce::MidiMessage::noteOff (1, note), start + 22050);
    }

    auto source = loadBuiltPlugin();
    ASSERT_NE (source, nullptr);

    for (const auto* id : { "DelayState", "ReverbState" })
        ASSERT_TRUE (source->setParameterPlain (id, 1.0f).wasOk()) << id;

    const auto session = source->saveState();
    const auto bounce = source->render (notes, length).audio;
    ASSERT_GT (rms (bounce, 0, 22050), 0.01);

    for (const bool restored : { false, true })
    {
        SCOPED_TRACE (restored ? "restored" : "set");
        auto host = loadBuiltPlugin();
        ASSERT_NE (host, nullptr);

        if (restored)
            ASSERT_TRUE (host->restoreState (session).wasOk());
        else
            for (const auto* id : { "DelayState", "ReverbState" })
                ASSERT_TRUE (host->setParameterPlain (id, 1.0f).wasOk()) << id;

        juce::AudioBuffer<float> live (2, length);

        std::thread audio ([&]
        {
            juce::AudioBuffer<float> block (host->getNumProcessChannels(), blockSize);
            juce::MidiBuffer midi;

            for (int start = 0; start < length; start += blockSize)
            {
                const auto n = std::min (blockSize, length - start);
                juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), block.getNumChannels(), n);
                view.clear();
                midi.clear();
                midi.addEvents (notes, start, n, -start);
                host->process (view, midi);

                for (int c = 0; c < 2; ++c)
                    live.copyFrom (c, start, view, c, 0, n);
            }
        });

        audio.join();
        float largest = 0.0f;

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                largest = std::max (largest, std::abs (live.getSample (c, i) - bounce.getSample (c, i)));

        EXPECT_LE (largest, 1.0e-4f);
    }
}

// A session whose sample file was damaged (cut short after 100 ms, its header still announcing
// 10 s) opens with the rest of the session and the part of the sample it holds: looped, that
// part sounds for as long as the note is held, where 9.9 s of made-up silence would follow it.
TEST (BuiltPluginSound, ASessionWhoseSampleIsCutShortPlaysThePartItHolds)
{
    constexpr int claimed = 441000, held = 4410;
    std::vector<std::vector<float>> tone (2, std::vector<float> (claimed));

    for (auto& channel : tone)
        for (size_t i = 0; i < channel.size(); ++i)
            channel[i] = 0.5f * std::sin ((float) i * 2.0f * juce::MathConstants<float>::pi * 261.63f / (float) rate);

    const auto wav = makeWavFile (tone, rate);
    const juce::MemoryBlock cutShort (wav.getData(), wav.getSize() - (size_t) (claimed - held) * 4);

    auto source = loadBuiltPlugin();
    ASSERT_NE (source, nullptr);
    ASSERT_TRUE (source->setParameterPlain ("LoopMode", 1.0f).wasOk());
    ASSERT_TRUE (source->setParameterPlain ("Volume", -3.0f).wasOk());
    const auto session = withSample (source->saveState(), cutShort);
    ASSERT_FALSE (session.isEmpty());

    auto host = loadBuiltPlugin();
    ASSERT_NE (host, nullptr);
    ASSERT_TRUE (host->restoreState (session).wasOk());

    for (const auto& p : host->getParameters())
    {
        if (p.name == "LoopMode" || p.name == "Volume")
        {
            EXPECT_NE (p.valueText, p.defaultText) << p.name;
        }
    }

    const auto heard = host->render (oneNote (60, 0, 2 * 44100), 2 * 44100);
    const auto firstPass = rms (heard.audio, 441, 2205);
    ASSERT_GT (firstPass, 0.01);

    for (int second : { 1, 2 })
        EXPECT_GT (rms (heard.audio, second * 44100 - 4410, 2205), 0.5 * firstPass) << "at " << second << " s";
}

// The volume moved again while its last move is still being smoothed (over 20 ms, 882 samples):
// the level goes on from where it stood, between there and the new value at the pace of one
// smoothing over that gap, with no step; and it settles on the last value. The level is the
// note against the same note from a second instance left at 0 dB (the renders agree sample for
// sample), in host blocks of 128 with a new value every 256 samples.
TEST (BuiltPluginSound, AVolumeMovedAgainMidRampGoesOnFromTheLevelReached)
{
    constexpr int smoothing = 882, every = 256;
    const HostSettings settings { rate, 128 };
    auto host = loadBuiltPlugin (settings);
    auto reference = loadBuiltPlugin (settings);
    ASSERT_NE (host, nullptr);
    ASSERT_NE (reference, nullptr);

    const auto note = oneNote (60, 0, 44100);
    host->render (note, 4096);
    reference->render (note, 4096);

    // The level in decibels where the reference is loud enough to divide by (NaN elsewhere).
    const auto levels = [] (const juce::AudioBuffer<float>& heard, const juce::AudioBuffer<float>& plain)
    {
        std::vector<double> dB ((size_t) heard.getNumSamples());

        for (int i = 0; i < heard.getNumSamples(); ++i)
        {
            const auto x = (double) plain.getSample (0, i);
            dB[(size_t) i] = std::abs (x) > 0.01 ? juce::Decibels::gainToDecibels (heard.getSample (0, i) / x, -200.0)
                                                 : std::numeric_limits<double>::quiet_NaN();
        }

        return dB;
    };

    double stood = 0.0, lastPace = 0.0;

    for (const float target : { -24.0f, 0.0f, -12.0f, -36.0f, -30.0f, -6.0f })
    {
        SCOPED_TRACE ("towards " + std::to_string (target) + " dB from " + std::to_string (stood));
        ASSERT_TRUE (host->setParameterPlain ("Volume", target).wasOk());
        const auto dB = levels (host->render ({}, every).audio, reference->render ({}, every).audio);

        // The pace of one smoothing over the gap. Host values come in steps of a thousandth of the
        // range: the value set lies a few hundredths of a decibel off the one asked for.
        const double pace = std::abs (target - stood) / smoothing;
        double previous = stood;
        int since = 0;
        size_t measured = 0;

        for (size_t i = 0; i < dB.size(); ++i)
        {
            ++since;

            if (std::isnan (dB[i]))
                continue;

            ASSERT_GE (dB[i], std::min<double> (stood, target) - 0.05) << "at " << i;
            ASSERT_LE (dB[i], std::max<double> (stood, target) + 0.05) << "at " << i;

            // The first sample still moves at the last move's pace; no faster than either, at least.
            if (measured == 0)
            {
                ASSERT_LE (std::abs (dB[i] - previous), std::max (pace, lastPace) * since * 1.1 + 0.01) << "at " << i;
            }
            else
            {
                ASSERT_NEAR (std::abs (dB[i] - previous), pace * since, 0.1 * pace * since + 0.01) << "at " << i;
            }

            previous = dB[i];
            since = 0;
            ++measured;
        }

        ASSERT_GT (measured, dB.size() / 2);
        stood = previous;
        lastPace = pace;
    }

    // Settled on the last value.
    const auto dB = levels (host->render ({}, 2048).audio, reference->render ({}, 2048).audio);
    EXPECT_NEAR (dB[1500], -6.0, 0.05);
    EXPECT_NEAR (dB[2047], -6.0, 0.05);
}

// Notes on the edges of the host's blocks: on a block's first sample (the first of all, and
// whole multiples of the block length) and on its last. Each sounds from its own sample on
// exactly as a note at the start of a fresh render does, and nothing sounds before it.
TEST (BuiltPluginSound, NotesOnTheEdgesOfHostBlocksSoundFromTheirSample)
{
    constexpr int held = 1500, gap = 6000, heard = held + 1500;

    const auto play = [] (HostSettings settings, const std::vector<int>& starts, int length)
    {
        auto host = loadBuiltPlugin (settings);
        juce::AudioBuffer<float> none;

        if (host == nullptr || ! host->setParameterPlain ("AmpRelease", 20.0f).wasOk())
            return none;

        juce::MidiBuffer notes;

        for (int start : starts)
        {
            notes.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), start);
            notes.addEvent (juce::MidiMessage::noteOff (1, 60), start + held);
        }

        return host->render (notes, length).audio;
    };

    // One note alone, from the first sample of a fresh instance, in blocks that start where its
    // events fall, so that no block is cut.
    const auto alone = play ({ rate, held }, { 0 }, heard);
    ASSERT_EQ (alone.getNumSamples(), heard);
    ASSERT_GT (measureLevel (alone, 0, held).rms, 0.05f);
    ASSERT_LT (measureLevel (alone, held + 1000, 500).peak, 1.0e-4f) << "the note has ended";

    for (int blockSize : { 37, 64, 512, 1024, 4096 })
    {
        SCOPED_TRACE ("blocks of " + std::to_string (blockSize));

        // The first sample, then block starts and blocks' last samples in turn, each at least
        // `gap` after the last note.
        std::vector<int> starts { 0 };

        for (int k = 1; k <= 6; ++k)
        {
            const auto block = (starts.back() + gap) / blockSize + 1;
            starts.push_back (k % 2 == 1 ? block * blockSize : block * blockSize - 1);
        }

        const auto out = play ({ rate, blockSize }, starts, starts.back() + heard);
        ASSERT_EQ (out.getNumSamples(), starts.back() + heard);

        for (int start : starts)
        {
            SCOPED_TRACE ("the note at " + std::to_string (start) + ", " + std::to_string (start % blockSize)
                          + " into its block");

            if (start > 0)
            {
                EXPECT_EQ (measureLevel (out, start - 1000, 1000).peak, 0.0f) << "sound before the note";
            }

            float worst = 0.0f;
            int worstAt = 0;

            for (int c = 0; c < 2; ++c)
            {
                for (int i = 0; i < heard; ++i)
                {
                    const auto difference = std::abs (out.getSample (c, start + i) - alone.getSample (c, i));

                    if (difference > worst)
                    {
                        worst = difference;
                        worstAt = i;
                    }
                }
            }

            EXPECT_LT (worst, 1.0e-5f) << "at " << worstAt << " samples into the note";
        }
    }
}

// Recorded in real time, a take runs across the host preparing the plug-in again at another rate
// (0.5 s of 1 kHz at 48 kHz, then 0.5 s more at 96 kHz, "Record" still on): the take ends at the
// new preparation and becomes the sample at its own rate, 1 kHz throughout. Mixed into one take,
// the part recorded at 96 kHz would play an octave down.
TEST (BuiltPluginSound, ATakeAcrossAPreparationAtAnotherRateKeepsItsOwnRate)
{
    constexpr int blockSize = 512;
    auto host = loadBuiltPlugin ({ 48000.0, blockSize });
    ASSERT_NE (host, nullptr);
    const auto before = sampleOf (host->saveState());
    ASSERT_GT (before.left.size(), 0u);
    ASSERT_TRUE (host->setParameterPlain ("Record", 1.0f).wasOk());

    juce::AudioBuffer<float> block (host->getNumProcessChannels(), blockSize);
    juce::MidiBuffer midi;
    double phase = 0.0;

    const auto play = [&] (int blocks)
    {
        const auto rate = host->getSettings().sampleRate;

        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                phase = std::fmod (phase + 2.0 * juce::MathConstants<double>::pi * 1000.0 / rate, 2.0 * juce::MathConstants<double>::pi);

                for (int c = 0; c < block.getNumChannels(); ++c)
                    block.setSample (c, i, 0.5f * (float) std::sin (phase));
            }

            midi.clear();
            host->process (block, midi);
        }
    };

    play (47);
    host->prepare ({ 96000.0, blockSize });
    play (94);
    ASSERT_TRUE (host->setParameterPlain ("Record", 0.0f).wasOk());
    play (1);

    SavedSample sample;
    ASSERT_TRUE (dispatchMessagesUntil ([&]
    {
        sample = sampleOf (host->saveState());
        return sample.left.size() != before.left.size();
    }));

    EXPECT_EQ (sample.rate, 48000.0);
    EXPECT_EQ (sample.left.size(), 47u * blockSize);
    const auto half = sample.left.size() / 2;
    EXPECT_NEAR (testing_signals::zeroCrossingFrequency (sample.left, sample.rate, 0, half), 1000.0, 2.0);
    EXPECT_NEAR (testing_signals::zeroCrossingFrequency (sample.left, sample.rate, half, sample.left.size()), 1000.0, 2.0);
}
