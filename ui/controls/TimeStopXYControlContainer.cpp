/*
 * Adds the view's third parameter, read through its own inbox, to the pad's binding; each arrived
 * third value only marks the view for repainting.
 */
#include "ui/controls/TimeStopXYControlContainer.h"

TimeStopXYControlContainer::~TimeStopXYControlContainer()
{
    thirdInbox.detach();
}

void TimeStopXYControlContainer::attachToState (juce::AudioProcessorValueTreeState& s)
{
    XYPadContainer::attachToState (s);
    view.thirdParameter = thirdInbox.attach (s, juce::String (view.thirdRange.id));
}

void TimeStopXYControlContainer::applyArrivedValues()
{
    XYPadContainer::applyArrivedValues();

    if (float value; thirdInbox.take (value))
        view.needsRepaint = true;
}
