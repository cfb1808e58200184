#pragma once

#include "ui/views/TableCurvesView.h"

#include <string>

// A wavetable: up to six single-cycle waves stacked (3D, the start) with the wave at the
// current table position highlighted, or that wave alone (2D); a vertical slider for the
// table position (the bound parameter) and a horizontal one for the linked parameter.
class WavetableViewContainer : public CurveTableContainer
{
public:
    WavetableViewContainer (Parameter* position, Parameter* second, std::string name);
};
