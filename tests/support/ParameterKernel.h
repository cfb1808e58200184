#pragma once

#include "core/DSPKernel.h"
#include "core/TindrelParameterList.h"

#include <functional>
#include <memory>

// The instrument's parameters as the kernel holds them, for tests that drive engine parts
// without the whole kernel: stepped changes go to a handler.
class ParameterKernel : public DSPKernel
{
public:
    ParameterKernel() { setParameterList (std::make_unique<TindrelParameterList>()); }

    void reset() override {}
    void onParameterChanged (int index, float value) override { onChange (index, value); }

    std::function<void (int, float)> onChange;
};
