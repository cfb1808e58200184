/*
 * Builds a row of step editors, one for each step parameter, and passes state, the delegate and
 * ticks on to them. The constructor makes a step for the bound parameter and then one for each
 * linked parameter, in that order, and `steps` owns them. resized places only the first
 * `visibleSteps` of them, in equal columns below the title. attachToState hands each step the
 * delegate the container holds at that moment, so the delegate must be set before attaching.
 */
#include "ui/views/StepSequencerView.h"

StepSequencerContainer::StepSequencerContainer (Parameter* p, std::vector<Parameter*> linked, std::string n)
    : UIContainer (p, std::move (n))
{
    wantsRefresh = true;
    // The container takes no clicks itself, so presses reach the steps directly.
    setInterceptsMouseClicks (false, true);

    std::vector<Parameter*> all { p };
    all.insert (all.end(), linked.begin(), linked.end());

    for (auto* stepParameter : all)
    {
        // A null parameter still gets a step, with an empty id.
        auto step = std::make_unique<StepSequencerStep> (stepParameter, stepParameter != nullptr ? stepParameter->id : std::string());
        addAndMakeVisible (*step);
        steps.push_back (std::move (step));
    }
}

StepSequencerContainer::~StepSequencerContainer() = default;

void StepSequencerContainer::resized()
{
    UIContainer::resized();

    // All steps are hidden first, so steps beyond a lowered `visibleSteps` do not stay on screen
    // at their old bounds.
    for (auto& step : steps)
        step->setVisible (false);

    if (visibleSteps <= 0)
        return;

    const auto area = getContentArea();
    const auto left = getPaddingLeft();
    const auto y = titleHeight + getPaddingTop();
    const auto width = (float) getWidth() - left - getPaddingRight();
    // Example: a 400-pixel width with 8 pixels of padding on each side and 16 visible steps gives
    // columns 24 wide, with step i at x = 8 + 24 i. The int casts drop any fractions.
    const auto stepWidth = width / (float) visibleSteps;

    for (size_t i = 0; i < steps.size() && i < (size_t) visibleSteps; ++i)
    {
        steps[i]->setBounds ((int) ((float) i * stepWidth + left), (int) y, (int) stepWidth, area.getHeight());
        steps[i]->setVisible (true);
    }
}

void StepSequencerContainer::attachToState (juce::AudioProcessorValueTreeState& s)
{
    state = &s;

    for (auto& step : steps)
    {
        step->attachToState (s);
        // The delegate is copied at this point, so a delegate set later does not reach the steps.
        step->delegate = delegate;
    }
}

void StepSequencerContainer::refresh()
{
    repaint();

    for (auto& step : steps)
        step->refresh();
}
