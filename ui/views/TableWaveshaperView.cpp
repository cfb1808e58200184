/*
 * Builds the table waveshaper on the shared curve-table container: at most five stacked rows, a
 * grid in 2D, starting in 2D, a side column 6% of the width and a bottom row 5% of the height. It
 * adds one symmetry switch. State, colour, dimming and the tick go to the base first and then to
 * the switch. When an owner has set modeStorage, a toggle click is written there before the window
 * changes mode.
 */
#include "ui/views/TableWaveshaperView.h"

TableWaveshaperViewContainer::TableWaveshaperViewContainer (Parameter* position, Parameter* horizontal, Parameter* symmetry,
                                                            std::string n)
    : CurveTableContainer (position, horizontal, std::move (n), 5, true, false, 0.06f, 0.05f),
      symmetrySwitch (symmetry, "jouj", { "Asym", "Sym" })
{
    // A small corner switch: its whole area is the button.
    symmetrySwitch.padLeft = symmetrySwitch.padRight = symmetrySwitch.padTop = symmetrySwitch.padBottom = false;
    symmetrySwitch.hideTitle();
    // It is added after the base's children, so it draws on top of them where they overlap.
    addAndMakeVisible (symmetrySwitch);
}

void TableWaveshaperViewContainer::modeChanged (bool threeD)
{
    if (modeStorage != nullptr)
        *modeStorage = threeD;

    // The mode is stored first, then the window switches.
    CurveTableContainer::modeChanged (threeD);
}

void TableWaveshaperViewContainer::resized()
{
    CurveTableContainer::resized();

    const auto w = (float) getWidth() - getPaddingLeft() - getPaddingRight();
    const auto h = (float) getHeight() - getPaddingTop() - getPaddingBottom();
    // Example: an inner area 400 wide and 300 high puts the switch at (12, 15), 32 by 36 pixels,
    // near the upper left corner.
    symmetrySwitch.setBounds ((int) (0.04f * h), (int) (0.05f * h), (int) (0.08f * w), (int) (0.12f * h));
}

void TableWaveshaperViewContainer::attachToState (juce::AudioProcessorValueTreeState& s)
{
    CurveTableContainer::attachToState (s);
    symmetrySwitch.attachToState (s);
}

void TableWaveshaperViewContainer::setAccentColour (juce::Colour colour)
{
    CurveTableContainer::setAccentColour (colour);
    symmetrySwitch.setAccentColour (colour);
}

void TableWaveshaperViewContainer::setDimmed (bool shouldBeDimmed)
{
    CurveTableContainer::setDimmed (shouldBeDimmed);
    symmetrySwitch.setDimmed (shouldBeDimmed);
}

void TableWaveshaperViewContainer::refresh()
{
    CurveTableContainer::refresh();
    // The switch gets its tick after the base's window and sliders.
    symmetrySwitch.timerTick();
}
