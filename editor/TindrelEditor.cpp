#include "editor/TindrelEditor.h"

#include "core/ParameterIndex.h"
#include "ui/controls/ContainerBuilder.h"

TindrelEditor::TindrelEditor (TindrelProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    using namespace ParameterIndex;

    auto& list = processor.getKernel().getParameterList();
    std::vector<ParameterBase*> linked;

    for (auto index : { Reverse, SampleGain, SampleStart, SampleEnd, LoopStart, SamplerMode, LoopMode, LoopCrossfade })
        linked.push_back (&list.getEntry (index));

    sampleControl = ContainerBuilder().build (&list.getEntry (Sample), "", ContainerType::sampleView, linked, {}, {});
    sampleView = dynamic_cast<SampleViewContainer*> (sampleControl.get());
    sampleView->attachToState (processor.getParameterState());

    addAndMakeVisible (performanceView);
    addAndMakeVisible (*sampleView);

    processor.instrumentDelegate.set (&performanceView);
    sampleView->bindTo (processor);
    processor.getKernel().editorAttached = true;

    if (! processor.hasSavedEditorSize)
    {
        processor.savedEditorWidth = (float) baseWidth;
        processor.savedEditorHeight = (float) baseHeight;
        processor.hasSavedEditorSize = true;
    }

    setResizable (true, true);
    setSize ((int) processor.savedEditorWidth, (int) processor.savedEditorHeight);
    startTimer (16);
}

TindrelEditor::~TindrelEditor()
{
    stopTimer();
    sampleView->unbind();
    processor.instrumentDelegate.clearAndWaitIf (&performanceView);
    processor.getKernel().editorAttached = false;
}

void TindrelEditor::timerCallback()
{
    sampleView->timerTick();
}

void TindrelEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1d1d1d));
}

void TindrelEditor::resized()
{
    auto bounds = getLocalBounds();
    performanceView.setBounds (bounds.removeFromBottom (bounds.getHeight() * 50 / 360));
    sampleView->setBounds (bounds);

    processor.savedEditorWidth = (float) getWidth();
    processor.savedEditorHeight = (float) getHeight();
}
