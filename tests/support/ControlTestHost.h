#pragma once

#include "ui/controls/UIContainer.h"
#include "ui/controls/UIMetrics.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// An editor stand-in for control tests: it owns the UI metrics of an editor opened at
// 1400 x 590 (with page tabs and keyboard) and shown at `currentHeight`, paints the
// editor background, is the delegate of the controls it holds (recording every value-
// editor request), and drives them as the editor's 16 ms timer does.
class ControlTestHost : public juce::Component,
                        public UIMetricsSource,
                        public UIContainerDelegate,
                        private juce::Timer
{
public:
    static constexpr int designWidth = 1400;
    static constexpr int designHeight = 590;
    static constexpr juce::uint32 backgroundColour = 0xff1d1d1d;

    explicit ControlTestHost (float currentHeight = (float) designHeight)
    {
        metrics = UIMetrics::forInitialHeight ((float) designHeight, true, true);
        metrics.currentHeight = currentHeight;
        setSize ((int) std::lround (designWidth * currentHeight / designHeight), (int) std::lround (currentHeight));
        setOpaque (true);
    }

    ~ControlTestHost() override { stopTimer(); }

    // Adds a control as the editor does: delegate, parameter state, bounds, one tick.
    void add (UIContainer& control, juce::Rectangle<int> bounds, juce::AudioProcessorValueTreeState* state = nullptr)
    {
        addAndMakeVisible (control);
        control.delegate = this;

        if (state != nullptr)
            control.attachToState (*state);

        control.setBounds (bounds);
        controls.push_back (&control);
        control.timerTick();
    }

    // One tick of the editor timer.
    void tick()
    {
        for (auto* c : controls)
            c->timerTick();
    }

    void startTicking() { startTimer (16); }
    void stopTicking()  { stopTimer(); }

    // The ticks the timer has made.
    int timerTicks = 0;

    const UIMetrics& getUIMetrics() const noexcept override { return metrics; }

    void showControlEditor (std::vector<ControlEditorParameterInfo> entries) override { requests.push_back (std::move (entries)); }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (backgroundColour)); }

    UIMetrics metrics;
    std::vector<UIContainer*> controls;
    std::vector<std::vector<ControlEditorParameterInfo>> requests;

private:
    void timerCallback() override
    {
        ++timerTicks;
        tick();
    }
};
