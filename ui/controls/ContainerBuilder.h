#pragma once

#include "ui/controls/UIContainer.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

// The control type codes of the layout description.
namespace ContainerType
{
    enum : int
    {
        slider = 0,
        doubleSlider = 1,
        knob = 2,
        waveformKnob = 3,
        onOff = 4,
        onOffGroup = 5,
        bitFlagsGroup = 6,
        simpleButton = 7,
        xyPad = 8,
        timeStopPad = 9,
        midiPad = 10,
        filterPad = 11,
        doubleFilter = 12,
        radio = 13,
        peakMeter = 14,
        led = 15,
        dropdown = 16,
        multiOscilloscope = 17,
        granulizer = 18,
        stepSequencer = 19,
        curveSequencer = 20,
        waveshaper = 21,
        phaser = 22,
        mutableRows = 23,
        envelope = 24,
        firefly = 25,
        wavetable = 26,
        tableWaveshaper = 27,
        simpleCurve = 28,
        compressor = 29,
        multibandCompressor = 30,
        doubleCompressor = 31,
        sampleView = 32,

        count = 33
    };
}

// The parameters of one filter of a double filter view; any may be missing.
struct FilterParameterSet
{
    Parameter* frequency = nullptr;
    Parameter* resonance = nullptr;
    Parameter* gain = nullptr;
    Parameter* type = nullptr;
};

// Sorts a double filter's parameters (the bound one, then the linked ones) into its two
// filters by kind: frequencies, decibels whose id contains "Res" (resonance), other
// decibels (gain) and toggles (type). The first of each goes to the first filter, later
// ones to the second; entries that are no host parameter, or of another kind, are skipped.
std::pair<FilterParameterSet, FilterParameterSet> sortFilterParameters (const std::vector<ParameterBase*>& candidates);

// Turns one control of the layout description into its container: the one place where a
// type code becomes a class and where the generic parameter pointers are cast to the
// kinds each class takes (a cast that does not apply hands the class a null pointer).
//
// The caller owns the result, and sets its delegate, style flags, accent and dimming and
// attaches it to the parameter state. An unknown code, or a control given fewer linked
// parameters (or labels) than its kind needs, builds nothing; building never throws.
class ContainerBuilder
{
public:
    virtual ~ContainerBuilder() = default;

    virtual std::unique_ptr<UIContainer> build (ParameterBase* parameter, std::string name, int typeCode,
                                                std::vector<ParameterBase*> linkedParameters,
                                                std::vector<std::string> labels, std::vector<double> values);

    // Whether a control of that code can be built with that many linked parameters and labels.
    static bool canBuild (int typeCode, size_t linkedCount, size_t labelCount) noexcept;
};
