/*
 * Adds the keyboard-and-wheels strip to the generic editor: the constructor hands the strip to the
 * processor as its delegate and lays it out, the destructor withdraws it, and resized keeps it
 * along the bottom edge.
 */
#include "editor/InstrumentEditor.h"

InstrumentEditor::InstrumentEditor (InstrumentProcessor& p, std::unique_ptr<PluginDesign> design,
                                    std::unique_ptr<ContainerBuilder> builder)
    : Editor (p, std::move (design), std::move (builder)),
      instrumentProcessor (p),
      performanceView (std::make_unique<PerformanceView>())
{
    instrumentProcessor.instrumentDelegate.set (performanceView.get());
    addAndMakeVisible (*performanceView);
    // The strip exists only now, so this call is what first gives it bounds.
    resized();
}

InstrumentEditor::~InstrumentEditor()
{
    stopListening();

    // The audio thread may be reporting a note to the strip: it goes only once that is over.
    instrumentProcessor.instrumentDelegate.clearAndWaitIf (performanceView.get());
    performanceView.reset();
}

juce::Rectangle<int> InstrumentEditor::getPerformanceArea() const noexcept
{
    const auto& m = getUIMetrics();
    // The strip's height scales with the window: a design 600 high shown at 1200 with a 120-pixel
    // keyboard gives a strip 240 tall at y 960.
    const auto k = m.currentHeight / m.designHeight * m.keyboardHeight;
    return { 0, (int) ((float) getHeight() - k), getWidth(), (int) k };
}

void InstrumentEditor::resized()
{
    Editor::resized();

    // Skips the strip while it is null, as it is before the constructor makes it and after the
    // destructor resets it.
    if (performanceView != nullptr)
        performanceView->setBounds (getPerformanceArea());
}
