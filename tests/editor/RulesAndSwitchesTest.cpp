#include "core/ParameterIndex.h"
#include "core/TindrelParameterList.h"
#include "editor/ProductRuleCases.h"
#include "editor/TindrelDesign.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <map>
#include <thread>

using namespace ParameterIndex;
using namespace ProductRuleCases;

namespace
{
    // The product's rules and switches driven as the editor drives them: values heard by a
    // listener (on any thread) go to the first condition of each rule and to the first
    // switch that watch the parameter; a tick applies what became dirty.
    struct RuleBench
    {
        RuleBench()
        {
            for (auto* rule : design.getRules())
                rule->refreshFrom ([this] (int index) { return defaultOf (index); });

            for (auto* s : design.getSwitches())
                s->refreshFrom ([this] (int index) { return defaultOf (index); });

            tick();
        }

        float defaultOf (int index) const
        {
            auto* p = parameters.getParameter (index);
            return p != nullptr ? p->defaultValue : 0.0f;
        }

        // The listener's part: stores and marks, touches no control.
        void hear (int index, float plainValue)
        {
            const int value = wholeValueTowardZero (plainValue);

            for (auto* rule : design.getRules())
                rule->receive (index, value);

            for (auto* s : design.getSwitches())
                if (s->receive (index, value))
                    break;
        }

        void tick()
        {
            for (auto* rule : design.getRules())
                rule->applyIfDirty ([this] (int index, bool d) { dimmed[index] = d; });

            for (auto* s : design.getSwitches())
                s->applyIfDirty ([this] (int index, bool v) { visible[index] = v; });
        }

        bool isDimmed (int index) const  { auto f = dimmed.find (index); return f != dimmed.end() && f->second; }
        bool isVisible (int index) const { auto f = visible.find (index); return f == visible.end() || f->second; }

        TindrelParameterList parameters;
        TindrelDesign design;
        std::map<int, bool> dimmed, visible;
    };
}

// Each case hears its values on another thread, as host automation arrives, and one tick
// on this thread applies them.
TEST (ProductRules, CasesAppliedAfterOneTick)
{
    for (const auto& c : ProductRuleCases::cases)
    {
        SCOPED_TRACE (c.name);
        RuleBench bench;

        std::thread automation ([&] { for (auto [index, value] : c.values) bench.hear (index, value); });
        automation.join();
        bench.tick();

        for (auto index : c.dimmed)  EXPECT_TRUE (bench.isDimmed (index)) << "dimmed " << index;
        for (auto index : c.enabled) EXPECT_FALSE (bench.isDimmed (index)) << "enabled " << index;
        for (auto index : c.shown)   EXPECT_TRUE (bench.isVisible (index)) << "shown " << index;
        for (auto index : c.hidden)  EXPECT_FALSE (bench.isVisible (index)) << "hidden " << index;
    }
}

TEST (ProductRules, DefaultsGiveTheFirstLook)
{
    RuleBench bench;

    // Everything optional starts off: arpeggiator, drive, filter, motion, delay, reverb.
    for (auto index : arpeggiatorControls)  EXPECT_TRUE (bench.isDimmed (index)) << index;
    for (auto index : motionControls)       EXPECT_TRUE (bench.isDimmed (index)) << index;
    for (auto index : reverbControls)       EXPECT_TRUE (bench.isDimmed (index)) << index;
    EXPECT_FALSE (bench.isDimmed (RecordingSource));
    EXPECT_TRUE (bench.isDimmed (Retrigger));   // retrigger is for mono mode; poly is on by default

    // At most one control of each shared cell is visible.
    const std::vector<std::vector<int>> sharedCells {
        { ArpeggiatorFreeRate, ArpeggiatorSyncRate }, { LoopMode, CloudWindow }, { GranularSpeed, CloudRate },
        { LoopCrossfade, GrainSize }, { Lfo1FreeRate, Lfo1SyncRate }, { Lfo2FreeRate, Lfo2SyncRate },
        { MotionSeqTrigForSteps, MotionSeqStepsPerBeat }, { DelayFreeTime, DelaySyncTime },
    };

    for (const auto& cell : sharedCells)
        EXPECT_LE (std::count_if (cell.begin(), cell.end(), [&] (int i) { return bench.isVisible (i); }), 1) << cell.front();

    // Normal sampler mode: loop mode and crossfade; the speed cell stays empty.
    EXPECT_TRUE (bench.isVisible (LoopMode));
    EXPECT_TRUE (bench.isVisible (LoopCrossfade));
    EXPECT_FALSE (bench.isVisible (GranularSpeed));
    EXPECT_FALSE (bench.isVisible (CloudRate));

    // Delay sync is on by default.
    EXPECT_TRUE (bench.isVisible (DelaySyncTime));
}

TEST (ProductRules, NoControlIsTheTargetOfTwoRules)
{
    TindrelDesign design;
    std::map<int, int> targets;

    for (auto* rule : design.getRules())
    {
        EXPECT_FALSE (rule->anyMode);
        for (auto index : rule->targetParameterIndices)
            ++targets[index];
    }

    for (const auto& [index, count] : targets)
        EXPECT_EQ (count, 1) << index;

    EXPECT_EQ (design.getRules().size(), 14u);
    EXPECT_EQ (design.getSwitches().size(), 6u);
    EXPECT_EQ (design.getRules(), design.getRules());   // the same objects every call
}

TEST (ControlRule, ConditionsHold)
{
    struct ConditionCase
    {
        std::vector<int> values;
        bool anyMode;
        int value;
        bool holds;
    };

    const std::vector<ConditionCase> table {
        { {}, false, 1, true },   { {}, false, 2, true },   { {}, false, -1, true },  { {}, false, 0, false },
        { {}, true, 1, true },    { {}, true, -1, false },  { {}, true, 0, false },
        { { 0 }, false, 0, true }, { { 0 }, false, 1, false }, { { 0 }, true, 0, true },
        { { 1, 2 }, false, 2, true }, { { 1, 2 }, false, 3, false }, { { 1, 2 }, false, 0, false },
    };

    for (const auto& c : table)
    {
        ControlRuleCondition condition (7, c.values);
        condition.currentValue = c.value;
        EXPECT_EQ (condition.holds (c.anyMode), c.holds) << "value " << c.value << " any " << c.anyMode;
    }
}

TEST (ControlRule, AllOrAnyOfItsConditions)
{
    ControlRule rule ({ { 1, {} }, { 2, { 3 } } }, { 10, 11 });

    struct RuleCase
    {
        bool anyMode;
        int first, second;
        bool enabled;
    };

    for (const auto& c : std::vector<RuleCase> { { false, 1, 3, true }, { false, 1, 2, false }, { false, 0, 3, false },
                                                 { true, 1, 2, true },  { true, 0, 3, true },   { true, 0, 2, false },
                                                 { true, -1, 2, false } })
    {
        rule.anyMode = c.anyMode;
        rule.receive (1, c.first);
        rule.receive (2, c.second);

        std::vector<std::pair<int, bool>> applied;
        EXPECT_TRUE (rule.applyIfDirty ([&] (int index, bool dimmed) { applied.emplace_back (index, dimmed); }));
        EXPECT_EQ (applied, (std::vector<std::pair<int, bool>> { { 10, ! c.enabled }, { 11, ! c.enabled } }))
            << c.anyMode << " " << c.first << " " << c.second;

        // Clean until the next value arrives.
        EXPECT_FALSE (rule.applyIfDirty ([] (int, bool) { ADD_FAILURE(); }));
    }

    ControlRule empty ({}, { 1 });
    EXPECT_TRUE (empty.isEnabled());
    empty.anyMode = true;
    EXPECT_FALSE (empty.isEnabled());
}

TEST (ControlRule, OnlyWatchedParametersMarkIt)
{
    ControlRule rule ({ { 4, { 1 } } }, { 9 });
    EXPECT_FALSE (rule.receive (5, 1));
    EXPECT_FALSE (rule.dirty.load());
    EXPECT_TRUE (rule.receive (4, 1));
    EXPECT_TRUE (rule.dirty.load());
}

TEST (ControlSwitch, ShowsTheGroupOfItsValue)
{
    // 3 stands in two groups: hidden only in the third mode.
    ControlSwitch controlSwitch (20, { { 1, 3 }, { 2, 3 }, { 4 } });

    struct SwitchCase
    {
        int value;
        std::vector<int> shown;
    };

    for (const auto& c : std::vector<SwitchCase> { { 0, { 1, 3 } }, { 1, { 2, 3 } }, { 2, { 4 } }, { 3, {} }, { -1, {} } })
    {
        ASSERT_TRUE (controlSwitch.receive (20, c.value));

        std::map<int, bool> visible;
        EXPECT_TRUE (controlSwitch.applyIfDirty ([&] (int index, bool v) { visible[index] = v; }));

        for (int index : { 1, 2, 3, 4 })
        {
            const bool expected = std::find (c.shown.begin(), c.shown.end(), index) != c.shown.end();
            EXPECT_EQ (visible.at (index), expected) << "value " << c.value << " control " << index;
            EXPECT_EQ (controlSwitch.isShown (index), expected) << "value " << c.value << " control " << index;
        }
    }

    EXPECT_FALSE (controlSwitch.receive (21, 0));
    EXPECT_FALSE (controlSwitch.applyIfDirty ([] (int, bool) { ADD_FAILURE(); }));
}

TEST (RuleValues, ListenersCutFreshReadsRound)
{
    struct ValueCase
    {
        float value;
        int towardZero, rounded;
    };

    for (const auto& c : std::vector<ValueCase> { { 2.7f, 2, 3 }, { -2.7f, -2, -3 }, { 0.5f, 0, 1 }, { -0.5f, 0, -1 },
                                                  { 1.0f, 1, 1 }, { 2.5f, 2, 3 } })
    {
        EXPECT_EQ (wholeValueTowardZero (c.value), c.towardZero) << c.value;
        EXPECT_EQ (wholeValueRounded (c.value), c.rounded) << c.value;
    }

    // Values no int holds come out as 0 or the nearest end, never as undefined conversions.
    EXPECT_EQ (wholeValueTowardZero (std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ (wholeValueRounded (std::numeric_limits<float>::infinity()), std::numeric_limits<int>::max());
    EXPECT_EQ (wholeValueTowardZero (-1.0e20f), std::numeric_limits<int>::min());

    // A switch refreshed from 2.7 shows group 3's controls; one that hears 2.7 shows group 2's.
    ControlSwitch controlSwitch (0, { {}, {}, { 1 }, { 2 } });
    controlSwitch.refreshFrom ([] (int) { return 2.7f; });
    EXPECT_TRUE (controlSwitch.isShown (2));
    controlSwitch.receive (0, wholeValueTowardZero (2.7f));
    EXPECT_TRUE (controlSwitch.isShown (1));
}

// Automation toggling a state many times between ticks, from another thread, while ticks
// run: after the last value and one more tick, the targets show that last value.
TEST (ProductRules, AutomationBetweenTicksEndsAtTheLastValue)
{
    for (int lastValue : { 0, 1 })
    {
        RuleBench bench;
        std::atomic<bool> done { false };

        std::thread automation ([&]
        {
            for (int i = 0; i < 20000; ++i)
            {
                bench.hear (DelayState, (float) (i & 1));
                bench.hear (DelaySyncMode, (float) ((i >> 1) & 1));
            }

            bench.hear (DelayState, (float) lastValue);
            bench.hear (DelaySyncMode, (float) lastValue);
            done = true;
        });

        while (! done)
            bench.tick();

        automation.join();
        bench.tick();

        EXPECT_EQ (bench.isDimmed (DelayMix), lastValue == 0);
        EXPECT_EQ (bench.isVisible (DelaySyncTime), lastValue == 1);
        EXPECT_EQ (bench.isVisible (DelayFreeTime), lastValue == 0);
    }
}
