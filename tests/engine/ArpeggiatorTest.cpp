#include "engine/Arpeggiator.h"

#include "core/Random.h"
#include "HostTimeline.h"
#include "support/PageFaults.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace
{
    const ArpPattern& cataloguePattern (const std::string& name)
    {
        const auto& all = ArpPattern::catalogue();
        const auto it = std::find_if (all.begin(), all.end(), [&] (const ArpPattern& p) { return p.name == name; });

        if (it == all.end())
            throw std::invalid_argument ("no pattern " + name);

        return *it;
    }

    // An arpeggiator on a held-note list, stepped one trigger at a time.
    struct ArpRig
    {
        explicit ArpRig (std::vector<ArpPattern> patterns) : arp (std::move (patterns))
        {
            arp.prepare (1, 44100.0);
            arp.setInput (&held);
        }

        // Presses the notes in order as the first notes after silence.
        void press (const std::vector<int>& notes)
        {
            for (auto note : notes)
                held.noteOn (note, 100, 0, 0);

            arp.rebuildNoteList();
            arp.rewind();
        }

        // The notes started by the next `steps` triggers, one trigger per sample.
        std::vector<int> play (int steps)
        {
            std::vector<int> notes;

            for (int s = 0; s < steps; ++s)
            {
                float tick = 1.0f;
                arp.process (&tick, 1);

                for (const auto& e : arp.output.events)
                    if (e.velocity > 0)
                        notes.push_back (e.note);

                arp.output.clearChanged();
            }

            return notes;
        }

        NotesState held;
        VornixDSP::Arpeggiator arp;
    };

    std::vector<int> repeated (const std::vector<int>& cycle, int times)
    {
        std::vector<int> out;

        for (int t = 0; t < times; ++t)
            out.insert (out.end(), cycle.begin(), cycle.end());

        return out;
    }

    // The sorted held notes, by index.
    std::vector<int> byIndex (const std::vector<int>& sortedNotes, const std::vector<int>& indices)
    {
        std::vector<int> notes;

        for (auto i : indices)
            notes.push_back (sortedNotes[(size_t) i]);

        return notes;
    }

    constexpr int C = 60, D = 62, E = 64, F = 65, G = 67, A = 69, B = 71;

    // The map the kernel gives the stage: sync mode, gate, play mode, octave range, repeat.
    const std::map<int, int> kernelParameterMap { { 10, 0 }, { 15, 1 }, { 13, 2 }, { 14, 3 }, { 16, 4 } };
}

//==============================================================================
TEST (Arpeggiator, PatternOrderForAHeldChord)
{
    // Pressed G C E D F: sorted C D E F G is indexed 0..4.
    const std::vector<int> pressed { G, C, E, D, F };
    const std::vector<int> sorted { C, D, E, F, G };
    const std::vector<int> sortedSeven { C, D, E, F, G, A, B };
    const std::vector<int> sortedSix { C, D, E, F, G, A };

    struct Row { std::string pattern; std::vector<int> pressed; std::vector<int> cycle; };
    const Row rows[] {
        { "Normal", pressed, pressed },
        { "Reversed", pressed, { F, D, E, C, G } },
        { "Up", pressed, sorted },
        { "Down", pressed, byIndex (sorted, { 4, 3, 2, 1, 0 }) },
        { "Up & Down", pressed, byIndex (sorted, { 0, 1, 2, 3, 4, 3, 2, 1 }) },
        { "Down & Up", pressed, byIndex (sorted, { 4, 3, 2, 1, 0, 1, 2, 3 }) },
        { "Walk Up", pressed, byIndex (sorted, { 0, 2, 1, 3, 2, 4 }) },
        { "Walk Up", { E, C, G }, { C, G } },
        { "Walk Up", { E, C }, { C } },
        { "Climb Up", pressed, byIndex (sorted, { 0, 1, 2, 1, 2, 3, 2, 3, 4 }) },
        { "Converge", pressed, byIndex (sorted, { 0, 4, 1, 3, 2 }) },
        { "Diverge", pressed, byIndex (sorted, { 2, 3, 1, 4, 0 }) },
        { "Converge & Diverge", pressed, byIndex (sorted, { 0, 4, 1, 3, 2, 3, 1, 4 }) },
        { "Pinky", pressed, byIndex (sorted, { 0, 4, 1, 4, 2, 4, 3, 4 }) },
        { "Thumb", pressed, byIndex (sorted, { 0, 1, 0, 2, 0, 3, 0, 4 }) },
        { "Trance 3", pressed, byIndex (sorted, { 0, 1, 2, 0, 1, 3, 0, 1, 4 }) },
        { "Trance 4", pressed, byIndex (sorted, { 0, 1, 2, 3, 0, 1, 2, 4 }) },
        { "Trance 3 Up", pressed, byIndex (sorted, { 0, 1, 2, 0, 2, 3, 0, 3, 4 }) },
        { "Trance 4 Up", sortedSeven, byIndex (sortedSeven, { 0, 2, 3, 4, 0, 4, 5, 6 }) },
        { "Morricone", pressed, byIndex (sorted, { 2, 3, 1, 0, 3, 4, 2, 1 }) },
        { "Morricone", { E, C }, { E, E, E, C } },
        { "Canblaster", pressed, byIndex (sorted, { 0, 1, 0, 1, 3, 1, 4, 2 }) },
        { "Canblaster", { G, C, E }, { C, E, C, G, C } },
        { "Canblaster", { E }, { E, E } },
        { "Continue", pressed, byIndex (sorted, { 0, 2, 4 }) },
        { "Continue", sortedSix, byIndex (sortedSix, { 0, 2, 4, 1, 3, 5 }) },
        { "Debussy", pressed, byIndex (sorted, { 0, 4, 2, 4, 1, 4, 3, 4, 2, 4 }) },
        { "Gratitude", pressed, byIndex (sorted, { 1, 3, 4, 1, 2, 0, 2, 4 }) },
        { "Ternarium", pressed, byIndex (sorted, { 0, 1, 4, 3, 2, 4, 1, 2 }) },
        // Rules that need more steps than held leave the order alone.
        { "Pinky", { E }, { E } },
        { "Trance 4", { E, C, G }, { C, E, G } },
        // The way back needs at least two steps.
        { "Up & Down", { E }, { E } },
    };

    for (const auto& row : rows)
    {
        ArpRig rig ({ cataloguePattern (row.pattern) });
        rig.press (row.pressed);
        const auto cycle = (int) row.cycle.size();
        EXPECT_EQ (rig.play (2 * cycle), repeated (row.cycle, 2)) << row.pattern << " on " << row.pressed.size() << " notes";
    }
}

TEST (Arpeggiator, ProductPlayModes)
{
    // C, E, G pressed in the order G, C, E.
    struct Row { int playMode; std::vector<int> cycle; };
    const Row rows[] {
        { 0, { G, C, E } },
        { 1, { C, E, G } },
        { 2, { G, E, C } },
        { 3, { C, E, G, E } },
    };

    for (const auto& row : rows)
    {
        ArpRig rig (ArpPattern::productPatterns());
        rig.arp.playMode = row.playMode;
        rig.press ({ G, C, E });
        EXPECT_EQ (rig.play (2 * (int) row.cycle.size()), repeated (row.cycle, 2)) << "play mode " << row.playMode;
    }

    // "Random": each step one of the held notes, every one of them turning up.
    Random::seed (7);
    ArpRig rig (ArpPattern::productPatterns());
    rig.arp.playMode = 4;
    rig.press ({ G, C, E });
    const auto notes = rig.play (60);
    EXPECT_EQ (std::set<int> (notes.begin(), notes.end()), (std::set<int> { C, E, G }));
}

TEST (Arpeggiator, RandomPatterns)
{
    Random::seed (11);
    const std::vector<int> chord { C, D, E, F, G, A };
    const std::multiset<int> chordSet (chord.begin(), chord.end());

    {
        // One held note: always that note, with no random draw for the index.
        ArpRig rig ({ cataloguePattern ("Random") });
        rig.press ({ E });
        EXPECT_EQ (rig.play (5), repeated ({ E }, 5));
    }

    {
        // A fresh order every cycle, each cycle playing every note once.
        ArpRig rig ({ cataloguePattern ("Random Other") });
        rig.press (chord);
        std::set<std::vector<int>> orders;

        for (int cycle = 0; cycle < 8; ++cycle)
        {
            const auto notes = rig.play (6);
            EXPECT_EQ (std::multiset<int> (notes.begin(), notes.end()), chordSet);
            orders.insert (notes);
        }

        EXPECT_GT (orders.size(), 1u);
    }

    {
        // One shuffled order, repeated.
        ArpRig rig ({ cataloguePattern ("Random Once") });
        rig.press (chord);
        const auto first = rig.play (6);
        EXPECT_EQ (std::multiset<int> (first.begin(), first.end()), chordSet);
        EXPECT_EQ (rig.play (12), repeated (first, 2));
    }
}

TEST (Arpeggiator, OctaveRangeRepeatAndChord)
{
    {
        // "Down" with octave range 1 on C and E.
        ArpRig rig (ArpPattern::productPatterns());
        rig.arp.playMode = 2;
        rig.arp.octaveRange = 1;
        rig.press ({ C, E });
        EXPECT_EQ (rig.play (8), repeated ({ E + 12, C + 12, E, C }, 2));
    }

    {
        // Octave range 2, "Up".
        ArpRig rig (ArpPattern::productPatterns());
        rig.arp.playMode = 1;
        rig.arp.octaveRange = 2;
        rig.press ({ E, C });
        EXPECT_EQ (rig.play (6), (std::vector<int> { C, E, C + 12, E + 12, C + 24, E + 24 }));
    }

    {
        // Repeat 3 sounds each step on three consecutive triggers.
        ArpRig rig (ArpPattern::productPatterns());
        rig.arp.playMode = 1;
        rig.arp.repeatCount = 3;
        rig.press ({ E, C });
        EXPECT_EQ (rig.play (9), (std::vector<int> { C, C, C, E, E, E, C, C, C }));
    }

    {
        // Chord: every held note on every step, octave copies as further steps.
        ArpRig rig (ArpPattern::productPatterns());
        rig.arp.chordSetting = true;
        rig.arp.octaveRange = 1;
        rig.press ({ E, C });
        EXPECT_EQ (rig.play (3), (std::vector<int> { E, C, E + 12, C + 12, E, C }));
    }

    {
        // The stage's parameters reach the arpeggiator through its map, rounded, and
        // rebuild the steps; indices outside the map are ignored.
        ArpRig rig (ArpPattern::productPatterns());
        rig.press ({ E, C });
        ArpStage stage (ArpPattern::productPatterns());
        stage.parameterMap = kernelParameterMap;
        stage.arpeggiator.setInput (&rig.held);
        stage.setParameter (13, 1.4f);
        stage.setParameter (14, 2.5f);
        stage.setParameter (16, 3.0f);
        stage.setParameter (15, 0.0f);
        stage.setParameter (10, 1.6f);
        stage.setParameter (12, 77.0f);
        EXPECT_EQ (stage.arpeggiator.playMode, 1);
        EXPECT_EQ (stage.arpeggiator.octaveRange, 3);
        EXPECT_EQ (stage.arpeggiator.getNumSteps(), 8);
        EXPECT_EQ (stage.arpeggiator.repeatCount, 3);
        EXPECT_EQ (stage.arpeggiator.gate, 0.01);
        EXPECT_EQ (stage.syncMode, 2);
    }
}

TEST (Arpeggiator, LargestChordFitsEveryPattern)
{
    // The most notes the held list keeps, over the full octave range, with the way back:
    // every pattern builds its whole list (the way back mirrors the way there).
    NotesState held;

    for (int i = 0; i < (int) NotesState::maxEvents; ++i)
        held.noteOn (i - 100, 100, 0, 0);

    for (const auto& pattern : ArpPattern::catalogue())
    {
        if (pattern.kind == ArpPattern::random)
            continue;

        ArpRig rig ({ pattern });
        rig.arp.setInput (&held);
        rig.arp.octaveRange = VornixDSP::Arpeggiator::maxOctaveRange;
        rig.arp.mirrorSetting = true;
        rig.arp.freeRate = 0.1f;  // short notes: few sound at once
        rig.arp.rebuildNoteList();
        rig.arp.rewind();

        const auto total = rig.arp.getNumSteps();
        ASSERT_LT (total, VornixDSP::Arpeggiator::maxSteps) << pattern.name;

        const auto notes = rig.play (total);
        ASSERT_EQ ((int) notes.size(), total) << pattern.name;
        const auto way = (total + 2) / 2;
        ASSERT_EQ (way * 2 - 2, total) << pattern.name;

        for (int s = 1; s < way - 1; ++s)
            ASSERT_EQ (notes[(size_t) (total - s)], notes[(size_t) s]) << pattern.name << " step " << s;
    }
}

// Every list the arpeggiator fills on the audio thread was written at construction: a held
// chord of 64 notes and more, over the full octave range with the way back, takes no page
// fault, in every pattern, one note or the whole chord a step, with notes that outlast their
// steps, and with an output that keeps its sounding notes. Each run's lists take pages of
// their own, fresh from the system; a first run of each case brings the code and the stack in.
TEST (Arpeggiator, ChordsOf64NotesAndMoreTakeNoPageFault)
{
    if (! PageFaultCounter::isAvailable())
        GTEST_SKIP() << "no page fault counting in sanitizer builds";

    struct Case
    {
        const char* name;
        bool everyPattern;     // else the instrument's play modes
        int notes;
        bool chordSteps;       // the whole chord sounds on each step
        float stepLength;      // ms; the steps come one a sample, so longer steps' notes overlap more
        bool keepsSounding;    // the output keeps its sounding notes between blocks
    };

    const Case cases[] = {
        { "every pattern, 64 notes", true, 64, false, 0.1f, false },
        { "every pattern, the most notes", true, (int) NotesState::maxEvents, false, 0.1f, false },
        { "whole chords of 64", false, 64, true, 0.1f, false },
        { "whole chords of the most notes, outlasting their steps", false, (int) NotesState::maxEvents, true, 4.0f, false },
        { "100 notes outlasting their steps", false, 100, false, 100.0f, false },
        { "128 notes kept sounding", false, 128, false, 4.0f, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        const auto faultsOfTheChord = [&c]
        {
            const auto patterns = c.everyPattern ? ArpPattern::catalogue() : ArpPattern::productPatterns();
            const FreshPagesForHeapBlocks freshPages;
            ArpRig rig (patterns);
            rig.arp.octaveRange = VornixDSP::Arpeggiator::maxOctaveRange;
            rig.arp.mirrorSetting = true;
            rig.arp.chordSetting = c.chordSteps;
            rig.arp.freeRate = c.stepLength;
            rig.arp.output.clearAll = ! c.keepsSounding;

            const PageFaultCounter counter;

            for (int i = 0; i < c.notes; ++i)
                rig.held.noteOn (i - 100, 100, 0, 0);

            for (int mode = 0; mode < (int) patterns.size(); ++mode)
            {
                rig.arp.playMode = mode;
                rig.arp.rebuildNoteList();
                rig.arp.rewind();

                // A whole cycle, the way back included, and a few hundred steps at least.
                for (int s = 0; s < std::max (rig.arp.getNumSteps() + 1, 300); ++s)
                {
                    float tick = 1.0f;
                    rig.arp.process (&tick, 1);
                    rig.arp.output.clearChanged();
                }
            }

            return counter.count();
        };

        faultsOfTheChord();
        EXPECT_EQ (faultsOfTheChord(), 0);
    }
}

TEST (Arpeggiator, WrapIndex)
{
    VornixDSP::Arpeggiator arp (ArpPattern::productPatterns());

    struct Row { int wrapMode; int index; int count; bool reflect; int expected; };
    const Row rows[] {
        { VornixDSP::Arpeggiator::wrapNone, 6, 4, true, 2 },
        { VornixDSP::Arpeggiator::wrapNone, -1, 4, false, 3 },
        { VornixDSP::Arpeggiator::wrapNone, -4, 4, false, 0 },
        { VornixDSP::Arpeggiator::wrapNone, 3, 0, false, 0 },
        { VornixDSP::Arpeggiator::wrapReflect, 5, 4, true, 2 },   // second pass runs backwards
        { VornixDSP::Arpeggiator::wrapReflect, 9, 4, true, 1 },
        { VornixDSP::Arpeggiator::wrapReflect, 5, 4, false, 1 },
        { VornixDSP::Arpeggiator::wrapReflect, 5, 0, true, 0 },
    };

    for (const auto& row : rows)
    {
        arp.wrapMode = row.wrapMode;
        EXPECT_EQ (arp.wrapIndex (row.index, row.count, row.reflect), row.expected)
            << row.wrapMode << ": " << row.index << " of " << row.count;
    }
}

TEST (Arpeggiator, OutputWithoutClearAllKeepsSoundingNotes)
{
    ArpRig rig (ArpPattern::productPatterns());
    rig.arp.output.clearAll = false;
    rig.arp.playMode = 1;
    rig.arp.freeRate = 1.0f;  // 44-sample steps, 22-sample notes
    rig.press ({ C, E });

    float ticks[30] {};
    ticks[0] = 1.0f;
    rig.arp.process (ticks, 30);  // C starts and ends
    rig.arp.output.clearChanged();
    EXPECT_TRUE (rig.arp.output.events.empty());
    EXPECT_FALSE (rig.arp.output.heldNotes.contains (C));

    rig.arp.process (ticks, 1);  // E starts and keeps sounding
    rig.arp.output.clearChanged();
    ASSERT_EQ (rig.arp.output.events.size(), 1u);
    EXPECT_EQ (rig.arp.output.events[0].note, E);
    EXPECT_TRUE (rig.arp.output.heldNotes.contains (E));
}

//==============================================================================
namespace
{
    struct Played
    {
        int64_t sample;
        int note;
        bool on;
        uint64_t id;

        bool operator== (const Played& o) const { return std::tie (sample, note, on, id) == std::tie (o.sample, o.note, o.on, o.id); }
    };

    struct KeyChange
    {
        int64_t sample;
        std::vector<int> pressed;  // empty: release every key
    };

    // Runs an arpeggiator stage the way the kernel drives it, rendered in host blocks.
    struct StageRun
    {
        HostTimeline host;
        int syncMode = 0;
        int playMode = 1;
        float gatePercent = 50.0f;
        float syncRatio = 1.0f / 16.0f;
        float freeRate = 250.0f;
        std::vector<KeyChange> keys;
        int64_t totalSamples = 2 * 44100;

        std::vector<Played> render (int hostBlockSize) const
        {
            ArpStage stage (ArpPattern::productPatterns());
            stage.parameterMap = kernelParameterMap;
            stage.prepare (host.sampleRate);
            stage.on = true;
            stage.setParameter (10, (float) syncMode);
            stage.setParameter (13, (float) playMode);
            stage.setParameter (15, gatePercent);
            stage.setParameter (16, 1.0f);

            NotesState held;
            stage.arpeggiator.setInput (&held);
            bool restartPending = true;
            std::vector<Played> played;
            std::map<uint64_t, uint64_t> localIds;  // note ids renumbered from 1 in order of appearance

            std::vector<int64_t> changeSamples;

            for (const auto& k : keys)
                changeSamples.push_back (k.sample);

            host.run (totalSamples, hostBlockSize, changeSamples,
                      [&] (int64_t sample)
                      {
                          for (const auto& k : keys)
                          {
                              if (k.sample != sample)
                                  continue;

                              if (k.pressed.empty())
                                  held.clear();

                              for (auto note : k.pressed)
                                  held.noteOn (note, 100, 0, 0);
                          }

                          // The kernel's note hook.
                          stage.arpeggiator.rebuildNoteList();

                          if (restartPending)
                          {
                              stage.restart();
                              restartPending = false;
                          }

                          if (held.events.empty())
                              restartPending = true;
                      },
                      [&] (const TransportState& transport, int64_t blockStart, int start, int n)
                      {
                          stage.setTransport (transport, transport.isPlaying);
                          stage.render (n, start, syncRatio, freeRate);

                          for (const auto& e : stage.arpeggiator.output.events)
                          {
                              const auto id = localIds.emplace (e.noteId, localIds.size() + 1).first->second;
                              played.push_back ({ blockStart + start + e.sampleOffset, e.note, e.velocity > 0, id });
                          }

                          stage.arpeggiator.output.clearChanged();
                      });

            return played;
        }
    };

    std::vector<int64_t> noteOnSamples (const std::vector<Played>& played)
    {
        std::vector<int64_t> samples;

        for (const auto& p : played)
            if (p.on)
                samples.push_back (p.sample);

        return samples;
    }

    // Each note-off's distance from the note-on it ends (matched by note id).
    std::vector<int64_t> noteLengths (const std::vector<Played>& played)
    {
        std::map<uint64_t, int64_t> started;
        std::vector<int64_t> lengths;

        for (const auto& p : played)
        {
            if (p.on)
            {
                started[p.id] = p.sample;
            }
            else
            {
                const auto it = started.find (p.id);
                EXPECT_NE (it, started.end()) << "note-off at " << p.sample << " ends no note-on";

                if (it != started.end())
                    lengths.push_back (p.sample - it->second);
            }
        }

        return lengths;
    }

    std::vector<int64_t> evenlySpaced (int64_t first, int64_t spacing, int count)
    {
        std::vector<int64_t> samples;

        for (int i = 0; i < count; ++i)
            samples.push_back (first + i * spacing);

        return samples;
    }
}

TEST (ArpStage, StepTimingIsTheSameForEveryHostBlockSize)
{
    struct Case
    {
        const char* name;
        double bpm;
        int syncMode;
        float gatePercent;
        float syncRatio;
        std::vector<int64_t> expectedOns;   // empty: not checked
        int64_t expectedLength;
    };

    // 120 BPM sixteenths on the host grid: the first sample at or after each line, 5512.5
    // samples apart; the step length is floor(5512.5) and the gate a fraction of it.
    std::vector<int64_t> grid120;

    for (int64_t k = 1; (k * 11025 + 1) / 2 < 2 * 44100; ++k)
        grid120.push_back ((k * 11025 + 1) / 2);

    const Case cases[] {
        { "free 250 ms", 120.0, 0, 50.0f, 1.0f / 16.0f, evenlySpaced (1000, 11025, 8), 5513 },
        { "free 250 ms, gate 37", 97.0, 0, 37.0f, 1.0f / 16.0f, evenlySpaced (1000, 11025, 8), 4080 },
        { "tempo 120, 1/16", 120.0, 1, 50.0f, 1.0f / 16.0f, evenlySpaced (1000, 5512, 16), 2756 },
        { "tempo 97, 1/16", 97.0, 1, 50.0f, 1.0f / 16.0f, evenlySpaced (1000, 6819, 13), 3410 },
        { "tempo 97, 1/8 triplet", 97.0, 1, 80.0f, 1.0f / 12.0f, {}, 7274 },
        { "grid 120, 1/16", 120.0, 2, 50.0f, 1.0f / 16.0f, grid120, 2756 },
        { "grid 97, 1/16, gate 100", 97.0, 2, 100.0f, 1.0f / 16.0f, {}, 6819 },
        { "grid 97, 1/32", 97.0, 2, 25.0f, 1.0f / 32.0f, {}, 853 },
    };

    for (const auto& c : cases)
    {
        StageRun run;
        run.host.bpm = c.bpm;
        run.syncMode = c.syncMode;
        run.gatePercent = c.gatePercent;
        run.syncRatio = c.syncRatio;
        run.keys = { { 1000, { C, E, G } } };

        const auto reference = run.render (hostBlockSizes.front());
        ASSERT_GT (noteOnSamples (reference).size(), 5u) << c.name;

        if (! c.expectedOns.empty())
        {
            auto ons = noteOnSamples (reference);
            ons.resize (std::min (ons.size(), c.expectedOns.size()));
            EXPECT_EQ (ons, c.expectedOns) << c.name;
        }

        for (auto length : noteLengths (reference))
            EXPECT_EQ (length, c.expectedLength) << c.name;

        for (auto blockSize : hostBlockSizes)
            EXPECT_EQ (run.render (blockSize), reference) << c.name << ", block size " << blockSize;
    }
}

TEST (ArpStage, SameNoteOnEveryStepEndsAndRestartsOnOneSample)
{
    // One held note with a full gate: each step's note-off and the next note-on fall on the
    // same sample, and both reach the output, the note-off carrying its own note's id.
    StageRun run;
    run.gatePercent = 100.0f;
    run.keys = { { 0, { E } } };
    const auto played = run.render (512);

    ASSERT_GE (played.size(), 6u);
    EXPECT_EQ (played[0], (Played { 0, E, true, 1 }));
    EXPECT_EQ (played[1], (Played { 11025, E, false, 1 }));
    EXPECT_EQ (played[2], (Played { 11025, E, true, 2 }));
    EXPECT_EQ (played[3], (Played { 22050, E, false, 2 }));
    EXPECT_EQ (played[4], (Played { 22050, E, true, 3 }));
}

TEST (ArpStage, ReleasingAllKeysRestartsAtStepZero)
{
    StageRun run;
    run.playMode = 1;
    run.keys = { { 0, { C, E, G } }, { 30000, {} }, { 40000, { D, F, A } } };

    for (auto blockSize : hostBlockSizes)
    {
        const auto played = run.render (blockSize);
        std::vector<std::pair<int64_t, int>> ons;

        for (const auto& p : played)
            if (p.on)
                ons.emplace_back (p.sample, p.note);

        // C E G from 0, then silence until the new chord, which starts at its first step
        // on the sample it is pressed.
        const std::vector<std::pair<int64_t, int>> expected {
            { 0, C }, { 11025, E }, { 22050, G }, { 40000, D }, { 51025, F }, { 62050, A }
        };
        ASSERT_GE (ons.size(), expected.size());
        ons.resize (expected.size());
        EXPECT_EQ (ons, expected) << "block size " << blockSize;
    }
}

TEST (ArpStage, ChangingTheChordContinuesAtTheSameIndex)
{
    StageRun run;
    run.playMode = 1;
    run.keys = { { 0, { C, E, G } }, { 12000, { D } } };
    const auto played = run.render (441);
    std::vector<int> notes;

    for (const auto& p : played)
        if (p.on)
            notes.push_back (p.note);

    // C, E, then the list C D E G continues at index 2.
    ASSERT_GE (notes.size(), 5u);
    EXPECT_EQ (std::vector<int> (notes.begin(), notes.begin() + 5), (std::vector<int> { C, E, E, G, C }));
}

TEST (ArpStage, GridModeRunsFreeWhileTheHostIsStopped)
{
    StageRun run;
    run.syncMode = 2;
    run.host.playing = false;
    run.keys = { { 300, { C } } };
    const auto ons = noteOnSamples (run.render (512));

    // The tempo's step length (5512 samples at 120 BPM), from the key press.
    ASSERT_GE (ons.size(), 3u);
    EXPECT_EQ (std::vector<int64_t> (ons.begin(), ons.begin() + 3), evenlySpaced (300, 5512, 3));
}

TEST (ArpStage, StageOffStopsTheArpeggiatorButNotTheClock)
{
    ArpStage stage (ArpPattern::productPatterns());
    stage.prepare (44100.0);
    NotesState held;
    held.noteOn (C, 100, 0, 0);
    stage.arpeggiator.setInput (&held);
    stage.arpeggiator.rebuildNoteList();
    stage.restart();

    stage.render (512, 0, 1.0f / 16.0f, 250.0f);
    EXPECT_EQ (stage.ticks.data[0], 1.0f);
    EXPECT_TRUE (stage.arpeggiator.output.events.empty());
}
