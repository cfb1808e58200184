#include "core/PluginProcessor.h"

#include "core/LocaleFreeText.h"
#include "core/Vector.h"
#include "core/Random.h"
#include "presets/PresetParser.h"

#include <bitset>
#include <cmath>
#include <ctime>

namespace
{
    // Host values with block mappings travel in steps of 0.001 of the normalised range.
    float roundToThousandths (float x)
    {
        return (float) std::round (x / 0.001f) * 0.001f;
    }

    // A host parameter that reads typed text (a host's value field, through VST3's
    // getParamValueByString; a slider's text box) with the parameter's own reader. JUCE's
    // wrapper hands the host whatever this returns as the normalised value, and its range
    // lets NaN through and asserts at a value beyond it: so text that names no value keeps
    // the value there is, and a number beyond the range is clamped to it.
    template <typename HostParameter>
    class TypedParameter final : public HostParameter
    {
    public:
        template <typename... Arguments>
        explicit TypedParameter (const Parameter& p, Arguments&&... arguments)
            : HostParameter (std::forward<Arguments> (arguments)...), source (p)
        {
        }

        float getValueForText (const juce::String& text) const override
        {
            const auto plain = source.getValueForText (text.toStdString());
            const juce::AudioProcessorParameter& parameter = *this;

            if (! plain.has_value())
                return parameter.getValue();

            const auto& range = this->getNormalisableRange();
            return this->convertTo0to1 (juce::jlimit (range.start, range.end, *plain));
        }

    private:
        const Parameter& source;
    };

    std::unique_ptr<juce::RangedAudioParameter> makeHostParameter (const Parameter& p)
    {
        const juce::ParameterID id { p.id, 1 };
        const juce::String name (p.id);
        const Parameter* source = &p;

        if (p.valueKind == ValueKind::integer)
        {
            auto attributes = juce::AudioParameterIntAttributes()
                                  .withStringFromValueFunction ([source] (int value, int)
                                  {
                                      return juce::String (source->textFunction ? source->textFunction (value)
                                                                                : source->getText ((float) value));
                                  });

            return std::make_unique<TypedParameter<juce::AudioParameterInt>> (p, id, name, (int) p.min, (int) p.max,
                                                                                (int) p.defaultValue, attributes);
        }

        if (p.valueKind == ValueKind::toggle)
            return std::make_unique<TypedParameter<juce::AudioParameterBool>> (p, id, name, p.defaultValue != 0.0f,
                                                                                 juce::AudioParameterBoolAttributes());

        using Remap = juce::NormalisableRange<float>::ValueRemapFunction;
        Remap snap;

        if (p.snapFunction)
            snap = [f = p.snapFunction] (float, float, float v) { return f (v); };

        juce::NormalisableRange<float> range (p.min, p.max);

        if (p.toPlain != nullptr && p.toNormalised != nullptr)
        {
            range = juce::NormalisableRange<float> (
                p.min, p.max,
                [source] (float mn, float mx, float x)
                {
                    auto v = roundToThousandths (x);
                    source->toPlain (mn, mx, &v, 1);
                    return v;
                },
                [source] (float mn, float mx, float v)
                {
                    source->toNormalised (mn, mx, &v, 1);
                    return roundToThousandths (v);
                },
                snap);
        }
        else if (snap)
        {
            range = juce::NormalisableRange<float> (
                p.min, p.max,
                [] (float mn, float mx, float x) { return mn + (mx - mn) * x; },
                [] (float mn, float mx, float v) { return mx > mn ? (v - mn) / (mx - mn) : 0.0f; },
                snap);
        }

        auto attributes = juce::AudioParameterFloatAttributes()
                              .withStringFromValueFunction ([source] (float value, int)
                              {
                                  return juce::String (source->getText (value));
                              });

        return std::make_unique<TypedParameter<juce::AudioParameterFloat>> (p, id, name, range, p.defaultValue, attributes);
    }

    // The processor whose state this thread is replacing, if any.
    thread_local const PluginProcessor* stateBeingReplaced = nullptr;

    // A state's value as a number: a finite one, or a text that is a number from end to end
    // (localeFree's reader). JUCE would read any text as some number ("0x1p10" and garbage
    // as 0), so the state is handed on with the number read here.
    std::optional<double> readStateNumber (const juce::var& value)
    {
        if (! value.isString())
        {
            if ((value.isDouble() || value.isInt() || value.isInt64()) && std::isfinite ((double) value))
                return (double) value;

            return std::nullopt;
        }

        return localeFree::readNumber (value.toString().toStdString());
    }
}

//==============================================================================
PluginProcessor::PluginProcessor (const BusesProperties& buses, std::unique_ptr<DSPKernel> k,
                                  std::unique_ptr<PresetManager> manager)
    : juce::AudioProcessor (buses),
      kernel (std::move (k)),
      parameterState (*this, &undoManager, "Parameters", createParameterLayout()),
      presetManager (std::move (manager)),
      favouritesStore (std::make_unique<FavouritesStore> (presetManager->getFolders().settingsRoot)),
      creationTime (juce::Time::getMillisecondCounterHiRes() * 10.0),
      parameterChanges (kernel->getParameterList().getNumSlots()),
      hostValueRequests (kernel->getParameterList().getNumSlots())
{
    for (auto* p : kernel->getParameterList().hostParameters)
    {
        indicesById[juce::String (p->id)].push_back (p->index);
        parameterState.addParameterListener (p->id, this);
        kernel->setParameter (p->index, p->defaultValue, kernel->smoothingSamples);
    }

    presetManager->initialise (this, kernel.get(), parameterState.copyState());

    // The preset an instance starts with is where its state starts: no change to tell.
    stateToTellHost = false;

    if (juce::MessageManager::existsAndIsCurrentThread())
        messageThread = juce::Thread::getCurrentThreadId();
}

PluginProcessor::~PluginProcessor()
{
    // Done by the most-derived class already; what follows must not run beside it.
    stopBackgroundWork();

    presetManager->saveFavourites();

    for (auto* p : kernel->getParameterList().hostParameters)
        parameterState.removeParameterListener (p->id, this);

    presetManager.reset();
    favouritesStore.reset();
}

void PluginProcessor::startBackgroundWork()
{
    timer.start (busyInterval);
    watch = IdleWatch::attach (*this);
}

void PluginProcessor::stopBackgroundWork()
{
    // The watch wakes the timer, which must not start again once stopped.
    if (watch != nullptr)
    {
        watch->detach (*this);
        watch.reset();
    }

    timer.stop();

    // Downloads report to the manager's pack folders; the manager's tasks reach the kernel
    // and, through this processor, the favourites store.
    downloadQueue.stop();
    presetManager->stopBackgroundWork();
}

juce::AudioProcessorValueTreeState::ParameterLayout PluginProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (auto* p : kernel->getParameterList().hostParameters)
        layout.add (makeHostParameter (*p));

    return layout;
}

bool PluginProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    // The recorder takes at most two input channels.
    return layouts.getMainInputChannelSet().size() <= 2;
}

//==============================================================================
void PluginProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    const int channels = getBus (false, 0) != nullptr ? getMainBusNumOutputChannels() : 0;

    vec::initialise();
    Random::seed ((uint32_t) std::time (nullptr));

    kernel->numChannels = channels;
    kernel->sampleRate = (double) (float) sampleRate;
    kernel->maximumBlockSize = maximumBlockSize > 0 ? std::min (maximumBlockSize, maxBlockSize) : maxBlockSize;

    const float nyquist = (float) sampleRate * 0.5f;

    if (nyquist != kernel->nyquist)
    {
        kernel->nyquist = nyquist;
        kernel->nyquistReciprocal = 1.0f / nyquist;
    }

    const auto smoothing = (uint64_t) std::floor (sampleRate * (double) 0.02f);
    kernel->smoothingSamples = smoothing;
    kernel->getParameterList().smoothingSamples = smoothing;

    kernel->prepare();
    renderedSincePrepare = false;
}

void PluginProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    kernel->nonRealtime = isNonRealtime();
    applyQueuedChanges();
    updateTransport();
    setLatencySamples (kernel->getLatencySamples());

    const int numSamples = buffer.getNumSamples();
    segmenter.segment (midi, numSamples);

    for (const auto& segment : segmenter.getSegments())
    {
        handleMidiSegment (segment);

        for (int64_t start = segment.startSample; start < segment.endSample;)
        {
            const auto n = (int) std::min<int64_t> (segment.endSample - start, maxBlockSize);
            renderSegment (buffer, n, (int) start);
            start += n;
        }
    }

    midi.clear();
    collectMidiOutput (midi);

    if (numSamples > 0)
        renderedSincePrepare = true;
}

void PluginProcessor::applyQueuedChanges()
{
    // Until the first block after prepareToPlay has rendered, nothing plays that a ramp
    // could smooth: a value set then is the one the first note must hear.
    const bool atOnce = ! renderedSincePrepare;

    parameterChanges.drain ([this, atOnce] (int index, float value, bool immediate)
    {
        if (atOnce || immediate)
            kernel->setParameterAtOnce (index, value);
        else
            kernel->setParameter (index, value, kernel->smoothingSamples);
    });

    const auto scope = keyboardFifo.read (keyboardMessagesForThisBlock());
    const auto handOver = [this] (int start, int size)
    {
        for (int i = start; i < start + size; ++i)
        {
            const auto& k = keyboardMessages[(size_t) i];
            kernel->handleMidiMessage (k.message.data, k.timeStamp, 0);
        }
    };

    handOver (scope.startIndex1, scope.blockSize1);
    handOver (scope.startIndex2, scope.blockSize2);
}

int PluginProcessor::keyboardMessagesForThisBlock() const noexcept
{
    // Every queued message reaches the kernel at the block's start, so a key pressed and
    // released since the last block would start and end there and never sound. Its release
    // (and what came after it) waits for the next block: a quick tap sounds for one block.
    int start1, size1, start2, size2;
    keyboardFifo.prepareToRead (keyboardFifo.getNumReady(), start1, size1, start2, size2);

    std::bitset<numKeyboardNotes> pressed;
    int count = 0;

    for (int i = 0; i < size1 + size2; ++i, ++count)
    {
        const auto& m = keyboardMessages[(size_t) (i < size1 ? start1 + i : start2 + i - size1)].message;
        const int note = m.data[1] & 0x7f;
        const bool noteOn = m.status() == 0x90 && m.data[2] > 0;
        const bool noteOff = m.status() == 0x80 || (m.status() == 0x90 && m.data[2] == 0);

        if (noteOff && pressed[(size_t) note])
            break;

        if (noteOn)
            pressed.set ((size_t) note);
    }

    return count;
}

bool PluginProcessor::queueKeyboardMidi (const juce::MidiMessage& message) noexcept
{
    return queueKeyboardMidi (message.getRawData(), message.getRawDataSize(), timeStampFor (0));
}

bool PluginProcessor::queueKeyboardMidi (const uint8_t* data, int size, int64_t timeStamp) noexcept
{
    KeyboardMessage k;

    if (! MidiSegmenter::toSegmentMessage (data, size, 0, k.message))
        return false;

    k.timeStamp = timeStamp;

    const auto status = k.message.status();
    const bool noteOn = status == 0x90 && k.message.data[2] > 0;
    const bool noteOff = status == 0x80 || (status == 0x90 && k.message.data[2] == 0);
    auto& started = keyboardNotesOn[(size_t) (k.message.data[1] & 0x7f)];

    // Invariant: free space >= the number of started notes. A release of a started note
    // therefore always fits; anything else must leave that room behind it. The audio
    // thread only ever adds free space.
    const int free = keyboardFifo.getFreeSpace();
    const int needed = noteOff ? (started ? 1 : keyboardNotesOnCount + 1) : numKeyboardNotes + 1;

    if (free < needed)
        return false;

    const auto scope = keyboardFifo.write (1);
    keyboardMessages[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = k;

    if (noteOn && ! started)
    {
        started = true;
        ++keyboardNotesOnCount;
    }
    else if (noteOff && started)
    {
        started = false;
        --keyboardNotesOnCount;
    }

    return true;
}

int64_t PluginProcessor::timeStampFor (int samplePosition) const noexcept
{
    return (int64_t) ((double) samplePosition + (juce::Time::getMillisecondCounterHiRes() * 10.0 - creationTime));
}

void PluginProcessor::updateTransport()
{
    auto* playHead = getPlayHead();

    if (playHead == nullptr)
        return;

    const auto position = playHead->getPosition();

    if (! position.hasValue())
        return;

    auto& t = kernel->transport;

    // A tempo of 0 (or not finite) would reach the clocks' integer conversions.
    if (const auto bpm = position->getBpm(); bpm.hasValue() && std::isfinite (*bpm) && *bpm > 0.0)
        t.bpm = *bpm;

    if (const auto ppq = position->getPpqPosition(); ppq.hasValue() && std::isfinite (*ppq))
        t.ppqPosition = *ppq;

    if (const auto signature = position->getTimeSignature(); signature.hasValue() && signature->numerator > 0 && signature->denominator > 0)
    {
        t.timeSigNumerator = (double) signature->numerator;
        t.timeSigDenominator = signature->denominator;
    }

    t.isPlaying = position->getIsPlaying();

    if (const auto samples = position->getTimeInSamples(); samples.hasValue())
        t.timeInSamples = (double) *samples;

    if (const auto loop = position->getLoopPoints(); loop.hasValue())
    {
        t.loopStartPpq = loop->ppqStart;
        t.loopEndPpq = loop->ppqEnd;
    }
}

void PluginProcessor::handleMidiSegment (const MidiSegment& segment)
{
    for (const auto& m : segment)
        kernel->handleMidiMessage (m.data, timeStampFor (m.samplePosition), m.samplePosition);
}

void PluginProcessor::stopAllNotes()
{
    kernel->stopAllNotes();
}

//==============================================================================
void PluginProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    // A replaced state (a restored session, a loaded preset) is a new sound, not a move of a
    // control: its values apply at once, so a note that starts with it hears it whole.
    const bool replacing = stateBeingReplaced == this;

    if (const auto found = indicesById.find (parameterID); found != indicesById.end())
    {
        for (auto index : found->second)
            parameterChanges.push (index, newValue, replacing);
    }

    presetManager->presetModified = true;
    presetManager->presetStateChanged = true;
}

void PluginProcessor::setHostParameter (const Parameter& parameter, float plainValue)
{
    if (auto* hostParameter = parameterState.getParameter (parameter.id))
    {
        const auto& range = hostParameter->getNormalisableRange();
        hostParameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (plainValue)));
    }
}

void PluginProcessor::timerCallback()
{
    // The host may move JUCE's message thread (to its own, once it attaches its event loop).
    messageThread.store (juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);

    // Started here rather than from the audio thread, which must not start threads.
    bool busy = presetManager->startRequestedRefresh();

    if (applyHostValueRequests())
        busy = true;

    {
        // The parameter state runs no timer of its own: its tree takes the values the host and
        // the editor set here (through the undo history, as copyState does).
        const juce::ScopedLock history (historyLock);
        parameterState.flushParameterValuesToValueTree();
    }

    // JUCE's VST3 wrapper hands this on as IComponentHandler2::setDirty, here on its message
    // thread.
    if (stateToTellHost.exchange (false))
        updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));

    // The audio thread and the editor's reactions to a parameter (which run on whatever thread
    // set it) can't wake the message thread: requests wait for the next tick. Quick while an
    // editor is open or requests come in; otherwise the timer sleeps until the watch sees work.
    if (busy || getActiveEditor() != nullptr)
        timer.setInterval (busyInterval);
    else
        timer.sleep();
}

void PluginProcessor::wakeIfAsleepWithWork()
{
    if (timer.isAsleep()
        && (hostValueRequests.hasPending() || presetManager->reloadRequested.load()
            || parameterState.hasUnflushedParameterValues() || stateToTellHost.load()))
        timer.wake();
}

bool PluginProcessor::applyHostValueRequests()
{
    bool applied = false;

    hostValueRequests.drain ([this, &applied] (int index, float value, bool)
    {
        if (! isHostValueRequestCurrent (index, value))
            return;

        const auto& entry = kernel->getParameterList().getEntry (index);

        if (auto* hostParameter = parameterState.getParameter (entry.id))
        {
            const auto& range = hostParameter->getNormalisableRange();
            hostParameter->beginChangeGesture();
            hostParameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (value)));
            hostParameter->endChangeGesture();
        }

        applied = true;
    });

    return applied;
}

void PluginProcessor::recordPendingChanges()
{
    // A correction may ask for another (a cursor pushing a third): rounds go on while any
    // is left, a few at most.
    for (int round = 0; round < 4 && applyHostValueRequests(); ++round) {}

    const juce::ScopedLock history (historyLock);
    parameterState.flushParameterValuesToValueTree();
}

void PluginProcessor::queueEditorParameterChange (int index, float plainValue) noexcept
{
    // A state from the history is one the user made, whole: nothing set on the way there,
    // by the step or by a host sending back what it heard before, asks for a correction.
    if (forwardEditorChanges.load() && ! steppingThroughHistory.load())
        hostValueRequests.push (index, plainValue);
}

void PluginProcessor::randomiseParameters()
{
    const juce::ScopedLock history (historyLock);
    undoManager.beginNewTransaction();

    for (const auto& [parameter, value] : kernel->createRandomParameterValues())
    {
        auto* hostParameter = parameterState.getParameter (parameter->id);

        if (hostParameter == nullptr)
            continue;

        const auto current = hostParameter->convertFrom0to1 (hostParameter->getValue());

        if (! juce::approximatelyEqual (current, value))
            setHostParameter (*parameter, value);
    }

    // The state tree takes the new values now, inside this undo transaction (it would
    // otherwise catch up on its own timer, in whatever transaction is open then).
    parameterState.copyState();
}

bool PluginProcessor::canUndo() const
{
    const juce::ScopedLock history (historyLock);
    return undoManager.canUndo();
}

bool PluginProcessor::canRedo() const
{
    const juce::ScopedLock history (historyLock);
    return undoManager.canRedo();
}

void PluginProcessor::undo()
{
    takeHistoryStep (false);
}

void PluginProcessor::redo()
{
    takeHistoryStep (true);
}

void PluginProcessor::takeHistoryStep (bool forward)
{
    const juce::ScopedLock history (historyLock);
    steppingThroughHistory = true;

    if (forward)
        parameterState.redo();
    else
        parameterState.undo();

    steppingThroughHistory = false;
}

void PluginProcessor::startHistoryAfresh()
{
    recordPendingChanges();

    const juce::ScopedLock history (historyLock);
    undoManager.clearUndoHistory();
}

float PluginProcessor::getParameterValue (int index)
{
    const auto& entry = kernel->getParameterList().getEntry (index);

    if (auto* hostParameter = parameterState.getParameter (entry.id))
        return hostParameter->convertFrom0to1 (hostParameter->getValue());

    return 0.0f;
}

bool PluginProcessor::isParameterId (const juce::String& id, int index) const
{
    // Compared in place: the editor's parameter listeners ask from the audio thread.
    const auto* entry = kernel->getParameterList().findEntry (index);
    return entry != nullptr && id == juce::CharPointer_UTF8 (entry->id.c_str());
}

//==============================================================================
void PluginProcessor::treatAsAction (int index)
{
    const auto* parameter = kernel->getParameterList().getParameter (index);
    jassert (parameter != nullptr);

    parameterState.keepOutOfUndoHistory (parameter->id);

    // The parameter state never sets it from a replaced state, which takes the value it has
    // instead: a value read here first would overwrite a switch made on another thread meanwhile.
    parameterState.keepOutOfReplacedStates (parameter->id);
    actions.push_back (parameter);
}

void PluginProcessor::replaceState (juce::ValueTree state)
{
    const bool forward = forwardEditorChanges.exchange (false);
    kernel->resetRequested = true;

    {
        // JUCE reports every changed value from inside its replaceState, on this thread.
        const juce::ScopedValueSetter<const PluginProcessor*> replacing (stateBeingReplaced, this);
        const juce::ScopedLock history (historyLock);
        parameterState.replaceState (state);
    }

    forwardEditorChanges = forward;
}

juce::Result PluginProcessor::saveFavourites (juce::String text)
{
    return favouritesStore->save (text);
}

void PluginProcessor::loadFavourites()
{
    if (const auto text = favouritesStore->load(); text.isNotEmpty())
        presetManager->applyFavourites (text);
}

juce::ValueTree PluginProcessor::copyState()
{
    // Hosts and preset saves copy on their own threads, beside the editor's undo and redo.
    auto state = [this]
    {
        const juce::ScopedLock history (historyLock);
        return parameterState.copyState();
    }();

    for (const auto* action : actions)
        if (auto child = state.getChildWithProperty ("id", juce::String (action->id)); child.isValid())
            child.setProperty ("value", action->defaultValue, nullptr);

    return state;
}

void PluginProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    auto state = copyState();

    // JUCE writes a number property through a stream in the C++ library's global locale,
    // which a host may have set (a decimal comma under de_DE): values go in as text.
    for (auto child : state)
        if (const auto& value = child.getProperty ("value"); value.isDouble() || value.isInt() || value.isInt64())
            child.setProperty ("value", juce::String (localeFree::formatExactly ((double) value)), nullptr);

    presetManager->getParser().writeStateExtras (state);
    state.setProperty ("PresetName", presetManager->getCurrentPresetName(), nullptr);
    state.setProperty ("HasPresetBeenModified", presetManager->presetModified.load(), nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destination);
}

std::unique_ptr<juce::XmlElement> PluginProcessor::parseStateBlob (const void* data, int sizeInBytes)
{
    // JUCE's binary XML: "VC2!", a little-endian byte count, then the text.
    constexpr uint32_t magic = 0x21324356;

    if (data == nullptr || sizeInBytes <= 8
        || juce::ByteOrder::littleEndianInt (data) != magic)
        return nullptr;

    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (length <= 0)
        return nullptr;

    const auto text = juce::String::fromUTF8 (static_cast<const char*> (data) + 8, juce::jmin (length, sizeInBytes - 8));

    // JUCE's parser recurses once per level and expands declared entities without limit: a
    // hostile blob could exhaust the stack.
    if (! isSafeToParse (text, maxPresetNesting))
        return nullptr;

    return juce::parseXML (text);
}

void PluginProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = parseStateBlob (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (parameterState.state.getType()))
        return;

    auto state = juce::ValueTree::fromXml (*xml);

    // A value that is not a number counts as missing: the parameter takes its default.
    for (int i = state.getNumChildren(); --i >= 0;)
    {
        auto child = state.getChild (i);

        if (const auto number = readStateNumber (child.getProperty ("value")))
            child.setProperty ("value", *number, nullptr);
        else
            state.removeChild (i, nullptr);
    }

    // The sample first: a state whose sample can't be read is refused as a whole.
    if (! presetManager->getParser().readStateExtras (*xml))
        return;

    replaceState (state);
    presetManager->restoredPresetName = xml->getStringAttribute ("PresetName");
    presetManager->presetModified = xml->getBoolAttribute ("HasPresetBeenModified");
    presetManager->restorePresetName (presetManager->restoredPresetName);
}
