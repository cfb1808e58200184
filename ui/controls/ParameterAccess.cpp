/*
 * Provides the helpers controls use to read and write host parameters in plain units and to shape
 * the undo history around those writes. It also provides ParameterInbox, which hands a parameter's
 * value from any listener thread to the message thread without locks. When the state belongs to a
 * PluginProcessor, undo recording goes through it so that corrections land with the edit.
 * Otherwise the state's own tree flush is used.
 */
#include "ui/controls/ParameterAccess.h"

#include "core/PluginProcessor.h"

float getPlainValue (const juce::RangedAudioParameter& parameter)
{
    // Reads through the normalised value, so the same call serves bool, int and float parameters.
    return parameter.convertFrom0to1 (parameter.getValue());
}

bool writePlainValue (juce::RangedAudioParameter& parameter, float plainValue)
{
    const auto normalised = parameter.convertTo0to1 (plainValue);

    // Compared in normalised form: a plain value that maps to the same normalised value counts as
    // unchanged, and causes no host notification.
    if (normalised == parameter.getValue())
        return false;

    parameter.setValueNotifyingHost (normalised);
    return true;
}

bool writeAsNewTransaction (juce::AudioProcessorValueTreeState& state,
                            juce::RangedAudioParameter& parameter, float plainValue)
{
    if (parameter.convertTo0to1 (plainValue) == parameter.getValue())
        return false;

    // Earlier writes are flushed first, so they stay in the transaction that was open and not in
    // the new one.
    recordPendingUndo (state);

    if (state.undoManager != nullptr)
        state.undoManager->beginNewTransaction();

    writePlainValue (parameter, plainValue);
    // This write is flushed at once, so it lands in the transaction just opened.
    recordPendingUndo (state);
    return true;
}

void recordPendingUndo (juce::AudioProcessorValueTreeState& state)
{
    if (state.undoManager == nullptr)
        return;

    // The processor first hands the host the corrections the edit caused (a cursor pushed
    // along by another), so that they land in the same step.
    if (auto* processor = dynamic_cast<PluginProcessor*> (&state.processor))
        processor->recordPendingChanges();
    else
        state.copyState();   // flushes every changed parameter into the tree, through the undo manager
}

void startUndoHistoryAfresh (juce::AudioProcessorValueTreeState& state)
{
    if (state.undoManager == nullptr)
        return;

    // Here the processor does both the recording and the clearing itself.
    if (auto* processor = dynamic_cast<PluginProcessor*> (&state.processor))
    {
        processor->startHistoryAfresh();
        return;
    }

    recordPendingUndo (state);
    state.undoManager->clearUndoHistory();
}

void beginMouseEdit (juce::AudioProcessorValueTreeState& state)
{
    if (state.undoManager == nullptr)
        return;

    // Flushing before beginNewTransaction keeps earlier writes out of the mouse edit's step.
    recordPendingUndo (state);
    state.undoManager->beginNewTransaction();
}

DSPKernel* kernelOf (juce::AudioProcessorValueTreeState& state)
{
    if (auto* processor = dynamic_cast<PluginProcessor*> (&state.processor))
        return &processor->getKernel();

    return nullptr;
}

juce::RangedAudioParameter* ParameterInbox::attach (juce::AudioProcessorValueTreeState& s, const juce::String& id,
                                                    std::function<void()> onArrival)
{
    // Re-attaching drops the previous listener first, so an inbox listens to at most one
    // parameter.
    detach();

    auto* parameter = s.getParameter (id);

    if (parameter == nullptr)
        return nullptr;

    state = &s;
    parameterId = id;
    arrivedHere = std::move (onArrival);
    // The attaching thread becomes the owner, so the value posted a few lines below reaches
    // arrivedHere.
    ownerThread.store (juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);
    s.addParameterListener (id, this);
    parameterChanged (id, getPlainValue (*parameter));
    return parameter;
}

void ParameterInbox::detach()
{
    if (state != nullptr)
        state->removeParameterListener (parameterId, this);

    state = nullptr;
    arrivedHere = nullptr;
}

bool ParameterInbox::take (float& value) noexcept
{
    // The owner takes on the message thread, which the host may have moved since the attach.
    ownerThread.store (juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);

    // exchange reads and clears the flag in one step, so a value posted after this point raises it
    // again for the next take. The acquire pairs with the release in parameterChanged, so latest
    // is at least as new as the flag.
    if (! pending.exchange (false, std::memory_order_acquire))
        return false;

    value = latest.load (std::memory_order_relaxed);
    return true;
}

void ParameterInbox::parameterChanged (const juce::String&, float newValue)
{
    // The value is stored before the flag is raised, so a take that sees the flag reads this value
    // or a newer one.
    latest.store (newValue, std::memory_order_relaxed);
    pending.store (true, std::memory_order_release);

    // Only a call on the owner thread runs the callback; audio-thread calls just leave the value
    // for the next take.
    if (arrivedHere != nullptr && juce::Thread::getCurrentThreadId() == ownerThread.load (std::memory_order_relaxed))
        arrivedHere();
}
