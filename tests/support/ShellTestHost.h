#pragma once

#include "editor/ControlEditorOverlay.h"
#include "support/ControlTestHost.h"

#include <juce_audio_processors/juce_audio_processors.h>

// An editor stand-in for the shell's overlays: ControlTestHost's metrics, paint and
// request log, plus the control value editor over the page area (below the header, above
// the keyboard strip), opened for a control's request as the editor opens it.
class ShellTestHost : public ControlTestHost
{
public:
    explicit ShellTestHost (juce::AudioProcessorValueTreeState& s, float currentHeight = (float) designHeight)
        : ControlTestHost (currentHeight), state (s), controlEditor (s)
    {
        addChildComponent (controlEditor);
        controlEditor.setBounds (getOverlayArea());
    }

    // The overlays' area: (0, round(header), width, round(height - header - keyboard)).
    juce::Rectangle<int> getOverlayArea() const
    {
        const auto s = metrics.currentHeight / metrics.designHeight;
        const auto header = s * metrics.headerHeight;
        const auto keyboard = s * metrics.keyboardHeight;
        return { 0, juce::roundToInt (header), getWidth(), juce::roundToInt (metrics.currentHeight - header - keyboard) };
    }

    void showControlEditor (std::vector<ControlEditorParameterInfo> entries) override
    {
        ControlTestHost::showControlEditor (entries);
        controlEditor.show (makeControlEditorTargets (entries, state));
    }

    juce::AudioProcessorValueTreeState& state;
    ControlEditorOverlay controlEditor;
};
