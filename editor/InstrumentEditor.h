#pragma once

#include "core/InstrumentProcessor.h"
#include "editor/Editor.h"
#include "ui/views/PerformanceView.h"

#include <array>
#include <cstdint>
#include <memory>

// The editor of an instrument: the performance strip (keyboard and wheels) along the foot
// of the window. Key presses and wheel moves become MIDI messages for the kernel, which
// travel through the processor's lock-free keyboard queue and reach the kernel at the
// start of the next block; the strip is the processor's receiver of the host's notes and
// wheel moves for as long as the editor lives.
class InstrumentEditor : public Editor,
                         public KeyboardKeyDelegate,
                         public WheelViewDelegate
{
public:
    InstrumentEditor (InstrumentProcessor& processor, std::unique_ptr<PluginDesign> design,
                      std::unique_ptr<ContainerBuilder> builder);
    ~InstrumentEditor() override;

    void resized() override;
    void timerCallback() override;

    void keyDown (int note) override;
    void keyUp (int note) override;
    void wheelMoved (int wheelIndex, float value) override;

    PerformanceView& getPerformanceView() const noexcept { return *performanceView; }

    // The strip's place at the current size: the keyboard height scaled to the editor's height.
    juce::Rectangle<int> getPerformanceArea() const noexcept;

    // The channel-1 messages the strip sends: a key pressed (velocity 100) or released, the
    // pitch wheel (14 bits) and the mod wheel (controller 1). Values are 0..1.
    using Message = std::array<uint8_t, 3>;
    static Message keyMessage (int note, bool pressed) noexcept;
    static Message wheelMessage (int wheelIndex, float value) noexcept;

protected:
    InstrumentProcessor& instrumentProcessor;

private:
    // Tenths of a millisecond since the editor was made.
    int64_t timeSinceCreation() const noexcept;
    void send (const Message& message, int64_t timeStamp) noexcept;

    std::unique_ptr<PerformanceView> performanceView;
    double creationTime = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstrumentEditor)
};
