#include "editor/TindrelEditor.h"

TindrelEditor::TindrelEditor (TindrelProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    addAndMakeVisible (performanceView);
    addAndMakeVisible (sampleView);

    processor.instrumentDelegate.set (&performanceView);
    processor.sampleViewContainer.set (&sampleView);
    processor.getTindrelPresetManager().getTindrelParser().getAdapter().attachView (&sampleView);
    processor.getKernel().editorAttached = true;

    if (! processor.hasSavedEditorSize)
    {
        processor.savedEditorWidth = (float) baseWidth;
        processor.savedEditorHeight = (float) baseHeight;
        processor.hasSavedEditorSize = true;
    }

    setResizable (true, true);
    setSize ((int) processor.savedEditorWidth, (int) processor.savedEditorHeight);
}

TindrelEditor::~TindrelEditor()
{
    processor.sampleViewContainer.clearAndWaitIf (&sampleView);
    processor.getTindrelPresetManager().getTindrelParser().getAdapter().detachView (&sampleView);
    processor.instrumentDelegate.clearAndWaitIf (&performanceView);
    processor.getKernel().editorAttached = false;
}

void TindrelEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1d1d1d));
}

void TindrelEditor::resized()
{
    auto bounds = getLocalBounds();
    performanceView.setBounds (bounds.removeFromBottom (bounds.getHeight() * 50 / 360));
    sampleView.setBounds (bounds);

    processor.savedEditorWidth = (float) getWidth();
    processor.savedEditorHeight = (float) getHeight();
}
