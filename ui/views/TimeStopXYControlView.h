#pragma once

#include "ui/controls/XYControlContainer.h"

#include <memory>

// The time-stop pad's view: an XY pad with a third, momentary stop parameter.
//
// It carries the stop parameter its container binds. Its own drawing (stop sign, spiral,
// time text and curve) and its press and release of the stop parameter are not here yet:
// until they are, it draws and behaves as the plain pad.
class TimeStopXYControlView : public XYControlView
{
public:
    ParameterRange thirdRange;                              // made by the builder from the stop parameter
    juce::RangedAudioParameter* thirdParameter = nullptr;   // the state's stop parameter, found on attach
    Parameter* thirdSource = nullptr;                       // set by the builder
};
