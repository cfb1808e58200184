#pragma once

#include "core/ParameterIndex.h"
#include "core/TindrelProcessor.h"
#include "support/ControlTestHost.h"
#include "support/HostParameter.h"
#include "ui/controls/ContainerBuilder.h"
#include "ui/controls/DisplayValueSource.h"
#include "ui/controls/ParameterAccess.h"

#include <atomic>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <vector>

// A real processor, the container builder and an editor stand-in: builds controls from
// layout descriptors of the instrument's parameters, as the editor does.
struct BuilderRig
{
    TindrelProcessor processor;
    juce::AudioProcessorValueTreeState& state = processor.getParameterState();
    ParameterList& list = processor.getKernel().getParameterList();
    ContainerBuilder builder;
    ControlTestHost host;

    ParameterBase* entry (int index) { return &list.getEntry (index); }

    std::vector<ParameterBase*> entries (std::initializer_list<int> indices)
    {
        std::vector<ParameterBase*> result;

        for (auto i : indices)
            result.push_back (entry (i));

        return result;
    }

    // Builds a control of a code from the parameter at index and the linked ones.
    template <class Control>
    std::unique_ptr<Control> build (int code, int index, std::initializer_list<int> linked, std::string name = "view")
    {
        auto control = builder.build (entry (index), std::move (name), code, entries (linked), {}, {});
        auto* typed = dynamic_cast<Control*> (control.get());

        if (typed == nullptr)
            return nullptr;

        control.release();
        return std::unique_ptr<Control> (typed);
    }

    // Attaches, places and ticks a control as the editor does.
    void show (UIContainer& control, juce::Rectangle<int> bounds = { 10, 10, 300, 200 })
    {
        host.add (control, bounds, &state);
    }

    float plain (const juce::String& id) { return getPlainValue (*state.getParameter (id)); }

    // A point of a component, given as fractions of its width and height from its top
    // left, in the host's coordinates (where a synthetic mouse works).
    juce::Point<float> at (const juce::Component& c, float fx, float fy)
    {
        return host.getLocalPoint (&c, juce::Point<float> (fx * (float) c.getWidth(), fy * (float) c.getHeight()));
    }
};

// Display values of a test's own: a stand-in for a kernel entry with more values than any
// of the instrument's display-only parameters has.
struct LocalDisplayValues
{
    explicit LocalDisplayValues (std::initializer_list<float> values) : count ((int) values.size()), storage (new std::atomic<float>[values.size()])
    {
        int i = 0;

        for (auto v : values)
            storage[(size_t) i++].store (v);
    }

    DisplayValueSource source() const { return { storage.get(), count }; }
    void set (int i, float v) { storage[(size_t) i].store (v); }

    int count;
    std::unique_ptr<std::atomic<float>[]> storage;
};

// A table of single-cycle shapes, rows x 400 values: row r blends a sine into a square
// and a saw as r grows.
inline std::vector<float> makeCurveTable (int rows)
{
    std::vector<float> table ((size_t) rows * 400);

    for (int r = 0; r < rows; ++r)
    {
        const auto morph = rows > 1 ? (float) r / (float) (rows - 1) : 0.0f;

        for (int j = 0; j < 400; ++j)
        {
            const auto phase = (float) j / 400.0f;
            const auto sine = std::sin (juce::MathConstants<float>::twoPi * phase);
            const auto shaped = std::tanh (sine * (1.0f + 6.0f * morph)) / std::tanh (1.0f + 6.0f * morph);
            table[(size_t) (r * 400 + j)] = (1.0f - 0.5f * morph) * shaped + 0.5f * morph * (2.0f * phase - 1.0f);
        }
    }

    return table;
}
