#pragma once

#include "ui/controls/XYControlContainer.h"
#include "ui/views/TimeStopXYControlView.h"

// The time-stop pad: the plain pad's binding plus the view's stop parameter, whose changes
// only mark the view for repainting.
class TimeStopXYControlContainer : public XYControlContainer<TimeStopXYControlView>
{
public:
    using XYControlContainer<TimeStopXYControlView>::XYControlContainer;
    ~TimeStopXYControlContainer() override;

    void attachToState (juce::AudioProcessorValueTreeState& state) override;

protected:
    void applyArrivedValues() override;

private:
    ParameterInbox thirdInbox;
};
