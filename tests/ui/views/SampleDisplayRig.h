#pragma once

#include "core/ParameterIndex.h"
#include "core/TindrelProcessor.h"
#include "support/ControlGallery.h"
#include "support/HostParameter.h"
#include "ui/controls/ContainerBuilder.h"
#include "ui/views/SampleReadHeadsView.h"
#include "ui/views/SampleViewContainer.h"

#include <memory>
#include <vector>

// The sample display as the instrument's editor makes it: built by the container builder
// for code 32 with the product's eight linked parameters, attached to a real processor's
// parameter state, placed at the SAMPLE page's cell size in an editor stand-in of any
// height, and bound to the sample store and the recorder.
class SampleDisplayRig
{
public:
    // The display's cell on the SAMPLE page at the 1400 x 590 design size.
    static constexpr int cellWidth = 960;
    static constexpr int cellHeight = 284;
    static constexpr int blockSize = 512;

    explicit SampleDisplayRig (float editorHeight = 590.0f, bool bindToStore = true)
        : gallery (processor.getParameterState(), editorHeight)
    {
        processor.prepareToPlay (44100.0, blockSize);

        using namespace ParameterIndex;
        auto& list = processor.getKernel().getParameterList();
        std::vector<ParameterBase*> linked;

        for (auto index : { Reverse, SampleGain, SampleStart, SampleEnd, LoopStart, SamplerMode, LoopMode, LoopCrossfade })
            linked.push_back (&list.getEntry (index));

        auto built = ContainerBuilder().build (&list.getEntry (Sample), "", ContainerType::sampleView, linked, {}, {});
        container = &dynamic_cast<SampleViewContainer&> (gallery.add (std::move (built), { 20, 20, cellWidth, cellHeight }));

        if (bindToStore)
            container->bindTo (processor);

        tick();
    }

    SampleBufferAdapter& adapter() { return processor.getTindrelPresetManager().getTindrelParser().getAdapter(); }
    SampleBuffer& sample() { return processor.getTindrelKernel().sampleBuffer; }

    SampleView& view() { return container->getSampleView(); }
    SampleWindow& window() { return view().getWindow(); }
    SampleControlView& controls() { return window().getControlView(); }
    SampleWaveform& row (size_t i) { return window().getWaveform (i); }

    // One tick of the editor timer.
    void tick() { gallery.tick(); }

    void set (const juce::String& id, float plainValue) { setPlain (processor, id, plainValue); }
    float get (const juce::String& id) { return getPlainValue (*processor.getParameterState().getParameter (id)); }

    // Renders blocks of silence with the MIDI at the start of the first, then hands the
    // voices' read heads and grains to the display as the editor's tick does.
    void play (juce::MidiBuffer midi, int blocks)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);

        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
            midi.clear();
        }

        std::vector<ReadHead> heads;
        std::vector<GrainMarker> grains;
        gatherDisplayPoints (processor.getTindrelKernel().getPolySynth(), heads, grains);
        window().getReadHeadsView().setReadHeads (std::move (heads), std::move (grains));
    }

    static juce::MidiBuffer notesOn (std::initializer_list<int> notes)
    {
        juce::MidiBuffer midi;

        for (auto note : notes)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);

        return midi;
    }

    // The display alone, as drawn.
    juce::Image render()
    {
        return gallery.host.createComponentSnapshot (container->getBounds(), true, 1.0f);
    }

    // The sample view's area within render().
    juce::Rectangle<int> viewArea() { return view().getBounds(); }

    TindrelProcessor processor;
    ControlGallery gallery;
    SampleViewContainer* container = nullptr;
};
