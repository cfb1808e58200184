#pragma once

#include "core/InstrumentProcessor.h"
#include "editor/Editor.h"
#include "ui/views/PerformanceView.h"

#include <memory>

// The editor of an instrument: the performance strip (keyboard and wheels) along the foot
// of the window, shown to the processor as the receiver of the notes and wheel moves it
// plays, for as long as the editor lives.
class InstrumentEditor : public Editor
{
public:
    InstrumentEditor (InstrumentProcessor& processor, std::unique_ptr<PluginDesign> design,
                      std::unique_ptr<ContainerBuilder> builder);
    ~InstrumentEditor() override;

    void resized() override;

    PerformanceView& getPerformanceView() const noexcept { return *performanceView; }

    // The strip's place at the current size: the keyboard height scaled to the editor's height.
    juce::Rectangle<int> getPerformanceArea() const noexcept;

protected:
    InstrumentProcessor& instrumentProcessor;

private:
    std::unique_ptr<PerformanceView> performanceView;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstrumentEditor)
};
