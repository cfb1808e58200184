#include "editor/InstrumentEditor.h"

#include <cmath>

InstrumentEditor::InstrumentEditor (InstrumentProcessor& p, std::unique_ptr<PluginDesign> design,
                                    std::unique_ptr<ContainerBuilder> builder)
    : Editor (p, std::move (design), std::move (builder)),
      instrumentProcessor (p),
      performanceView (std::make_unique<PerformanceView> (this, this))
{
    instrumentProcessor.instrumentDelegate.set (performanceView.get());
    addAndMakeVisible (*performanceView);
    resized();
    creationTime = juce::Time::getMillisecondCounterHiRes() * 10.0;
}

InstrumentEditor::~InstrumentEditor()
{
    stopListening();

    // The audio thread may be reporting a note to the strip: it goes only once that is over.
    instrumentProcessor.instrumentDelegate.clearAndWaitIf (performanceView.get());

    // Keys still held and a bent pitch wheel are released through this editor on the way.
    performanceView.reset();
}

juce::Rectangle<int> InstrumentEditor::getPerformanceArea() const noexcept
{
    const auto& m = getUIMetrics();
    const auto k = m.currentHeight / m.designHeight * m.keyboardHeight;
    return { 0, (int) ((float) getHeight() - k), getWidth(), (int) k };
}

void InstrumentEditor::resized()
{
    Editor::resized();

    if (performanceView != nullptr)
        performanceView->setBounds (getPerformanceArea());
}

void InstrumentEditor::timerCallback()
{
    Editor::timerCallback();
    performanceView->refresh();
}

InstrumentEditor::Message InstrumentEditor::keyMessage (int note, bool pressed) noexcept
{
    return { (uint8_t) (pressed ? 0x90 : 0x80), (uint8_t) (note & 0x7f), (uint8_t) (pressed ? 100 : 0) };
}

InstrumentEditor::Message InstrumentEditor::wheelMessage (int wheelIndex, float value) noexcept
{
    // std::round rounds halves away from zero. A value that is no number counts as rest.
    const auto at = [value] (float scale, float rest) { return (int) std::round ((std::isfinite (value) ? value : rest) * scale); };

    if (wheelIndex == 0)
    {
        const auto v = at (16383.0f, 0.5f);
        return { 0xe0, (uint8_t) (v & 0x7f), (uint8_t) ((v >> 7) & 0x7f) };
    }

    return { 0xb0, 0x01, (uint8_t) (at (127.0f, 0.0f) & 0x7f) };
}

int64_t InstrumentEditor::timeSinceCreation() const noexcept
{
    return (int64_t) (juce::Time::getMillisecondCounterHiRes() * 10.0 - creationTime);
}

void InstrumentEditor::send (const Message& message, int64_t timeStamp) noexcept
{
    instrumentProcessor.queueKeyboardMidi (message.data(), (int) message.size(), timeStamp);
}

void InstrumentEditor::keyDown (int note) { send (keyMessage (note, true), timeSinceCreation()); }
void InstrumentEditor::keyUp (int note)   { send (keyMessage (note, false), timeSinceCreation()); }

void InstrumentEditor::wheelMoved (int wheelIndex, float value)
{
    if (wheelIndex == 0 || wheelIndex == 1)
        send (wheelMessage (wheelIndex, value), 0);
}
