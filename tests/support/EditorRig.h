#pragma once

#include "core/TindrelProcessor.h"
#include "editor/TindrelEditor.h"
#include "support/MessageLoop.h"

#include <memory>

// Opens the processor's editor as a host does (the processor then knows it as its active
// editor; deleting it tells the processor).
inline std::unique_ptr<TindrelEditor> openEditor (TindrelProcessor& processor)
{
    return std::unique_ptr<TindrelEditor> (dynamic_cast<TindrelEditor*> (processor.createEditorIfNeeded()));
}

// The plain value of a host parameter, as the host reads it.
inline float hostValue (PluginProcessor& processor, int index)
{
    return processor.getParameterValue (index);
}
