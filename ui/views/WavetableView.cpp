/*
 * Builds a wavetable view entirely from the shared curve-table container, with up to six waves.
 */
#include "ui/views/WavetableView.h"

WavetableViewContainer::WavetableViewContainer (Parameter* position, Parameter* second, std::string n)
    : CurveTableContainer (position, second, std::move (n), 6, false, true, 0.11f, 0.09f)
{
}
