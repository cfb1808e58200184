#include "tools/HeadlessHost.h"

#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <cmath>

//==============================================================================
class HeadlessHost::PlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        const auto seconds = (double) position / sampleRate;
        const auto ppq = seconds * transport.bpm / 60.0;
        const auto quartersPerBar = transport.numerator * 4.0 / transport.denominator;
        const auto bars = std::floor (ppq / quartersPerBar);

        PositionInfo info;
        info.setBpm (transport.bpm);
        info.setTimeSignature (TimeSignature { transport.numerator, transport.denominator });
        info.setIsPlaying (transport.playing);
        info.setTimeInSamples (position);
        info.setTimeInSeconds (seconds);
        info.setPpqPosition (ppq);
        info.setPpqPositionOfLastBarStart (bars * quartersPerBar);
        info.setBarCount ((juce::int64) bars);
        return info;
    }

    void advance (int numSamples)
    {
        if (transport.playing)
            position += numSamples;
    }

    HostTransport transport;
    juce::int64 position = 0;
    double sampleRate = 44100.0;
};

//==============================================================================
std::unique_ptr<HeadlessHost> HeadlessHost::load (const juce::File& bundle, const HostSettings& settings,
                                                  juce::String& error)
{
    // Without a running event loop only the synchronous creation can finish, and JUCE
    // allows that only on the message thread.
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        error = "plug-ins must be loaded on the message thread";
        return nullptr;
    }

    if (! bundle.exists())
    {
        error = "no plug-in bundle at " + bundle.getFullPathName();
        return nullptr;
    }

    juce::AudioPluginFormatManager formats;
    auto* vst3 = new juce::VST3PluginFormat();
    formats.addFormat (vst3);

    juce::OwnedArray<juce::PluginDescription> types;
    vst3->findAllTypesForFile (types, bundle.getFullPathName());

    if (types.isEmpty())
    {
        error = "no VST3 plug-in found in " + bundle.getFullPathName();
        return nullptr;
    }

    auto instance = formats.createPluginInstance (*types.getFirst(), settings.sampleRate, settings.blockSize, error);

    if (instance == nullptr)
    {
        error = "cannot create the plug-in: " + error;
        return nullptr;
    }

    instance->enableAllBuses();
    auto layout = instance->getBusesLayout();

    for (auto* buses : { &layout.inputBuses, &layout.outputBuses })
        if (! buses->isEmpty())
            buses->getReference (0) = juce::AudioChannelSet::stereo();

    if (! instance->setBusesLayout (layout))
    {
        error = "the plug-in refuses stereo main buses";
        return nullptr;
    }

    error.clear();
    return std::make_unique<HeadlessHost> (std::move (instance), settings);
}

HeadlessHost::HeadlessHost (std::unique_ptr<juce::AudioPluginInstance> i, const HostSettings& s)
    : instance (std::move (i)), playHead (std::make_unique<PlayHead>())
{
    instance->setPlayHead (playHead.get());
    prepare (s);
}

HeadlessHost::~HeadlessHost()
{
    instance->releaseResources();
    instance->setPlayHead (nullptr);
}

void HeadlessHost::prepare (const HostSettings& s)
{
    settings = s;
    settings.blockSize = juce::jmax (1, settings.blockSize);

    instance->releaseResources();
    instance->setRateAndBufferSizeDetails (settings.sampleRate, settings.blockSize);
    instance->prepareToPlay (settings.sampleRate, settings.blockSize);

    playHead->sampleRate = settings.sampleRate;

    const auto channels = juce::jmax (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
    blockBuffer.setSize (channels, settings.blockSize);
    blockMidi.ensureSize (4096);
}

//==============================================================================
HostedPluginInfo HeadlessHost::describe() const
{
    const auto description = instance->getPluginDescription();

    HostedPluginInfo info;
    info.name = description.name;
    info.manufacturer = description.manufacturerName;
    info.version = description.version;
    info.category = description.category;
    info.isSynth = description.isInstrument;
    info.acceptsMidi = instance->acceptsMidi();
    info.producesMidi = instance->producesMidi();

    for (const bool isInput : { true, false })
    {
        auto& buses = isInput ? info.inputs : info.outputs;

        for (int i = 0; i < instance->getBusCount (isInput); ++i)
            if (auto* bus = instance->getBus (isInput, i))
                buses.push_back ({ bus->getName(), bus->getCurrentLayout() });
    }

    info.programs = readProgramNames();
    return info;
}

juce::StringArray HeadlessHost::readProgramNames() const
{
    // JUCE's hosting lists programs only when the plug-in has a program-change parameter,
    // which JUCE's own wrapper adds only for two programs or more; a DAW reads the unit's
    // program list instead.
    struct Reader : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override
        {
            Steinberg::FUnknownPtr<Steinberg::Vst::IUnitInfo> units (client.getIComponentPtr());

            if (units == nullptr)
                return;

            for (Steinberg::int32 list = 0; list < units->getProgramListCount(); ++list)
            {
                Steinberg::Vst::ProgramListInfo listInfo {};

                if (units->getProgramListInfo (list, listInfo) != Steinberg::kResultOk)
                    continue;

                for (Steinberg::int32 program = 0; program < listInfo.programCount; ++program)
                {
                    Steinberg::Vst::String128 name {};

                    if (units->getProgramName (listInfo.id, program, name) == Steinberg::kResultOk)
                        names.add (juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (name))));
                }
            }
        }

        juce::StringArray names;
    };

    Reader reader;
    instance->getExtensions (reader);
    return reader.names;
}

std::vector<HostedParameterInfo> HeadlessHost::getParameters() const
{
    std::vector<HostedParameterInfo> result;
    const auto* bypass = instance->getBypassParameter();
    constexpr int maxTextLength = 128;

    for (auto* p : instance->getParameters())
    {
        HostedParameterInfo info;
        info.index = p->getParameterIndex();

        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            info.id = hosted->getParameterID();

        info.name = p->getName (maxTextLength);
        info.label = p->getLabel();
        info.numSteps = p->getNumSteps();
        info.isDiscrete = p->isDiscrete();
        info.isAutomatable = p->isAutomatable();
        info.isBypass = p == bypass;
        info.defaultValue = p->getDefaultValue();
        info.value = p->getValue();
        info.minText = p->getText (0.0f, maxTextLength);
        info.maxText = p->getText (1.0f, maxTextLength);
        info.defaultText = p->getText (info.defaultValue, maxTextLength);
        info.valueText = p->getText (info.value, maxTextLength);
        result.push_back (info);
    }

    return result;
}

juce::AudioProcessorParameter* HeadlessHost::findParameter (const juce::String& idOrName) const
{
    const auto& parameters = instance->getParameters();

    for (auto* p : parameters)
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p); hosted != nullptr && hosted->getParameterID() == idOrName)
            return p;

    for (auto* p : parameters)
        if (p->getName (128) == idOrName)
            return p;

    return nullptr;
}

juce::Result HeadlessHost::setParameterNormalised (const juce::String& idOrName, float value)
{
    auto* p = findParameter (idOrName);

    if (p == nullptr)
        return juce::Result::fail ("unknown parameter '" + idOrName + "'");

    if (! (value >= 0.0f && value <= 1.0f))
        return juce::Result::fail ("normalised value for '" + idOrName + "' must be within 0..1");

    p->setValueNotifyingHost (value);
    return juce::Result::ok();
}

juce::Result HeadlessHost::setParameterPlain (const juce::String& idOrName, float value)
{
    auto* p = findParameter (idOrName);

    if (p == nullptr)
        return juce::Result::fail ("unknown parameter '" + idOrName + "'");

    if (! std::isfinite (value))
        return juce::Result::fail ("value for '" + idOrName + "' is not a number");

    p->setValueNotifyingHost (plainToNormalised (*p, value));
    return juce::Result::ok();
}

juce::Result HeadlessHost::setParameterText (const juce::String& idOrName, const juce::String& text)
{
    auto* p = findParameter (idOrName);

    if (p == nullptr)
        return juce::Result::fail ("unknown parameter '" + idOrName + "'");

    if (text.trim().isEmpty())
        return juce::Result::fail ("no value for '" + idOrName + "'");

    p->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, p->getValueForText (text.trim())));
    return juce::Result::ok();
}

float HeadlessHost::plainToNormalised (const juce::AudioProcessorParameter& parameter, float plainValue)
{
    return juce::jlimit (0.0f, 1.0f, parameter.getValueForText (juce::String (plainValue)));
}

//==============================================================================
void HeadlessHost::setTransport (const HostTransport& transport)
{
    playHead->transport = transport;
}

const HostTransport& HeadlessHost::getTransport() const noexcept
{
    return playHead->transport;
}

void HeadlessHost::setPosition (juce::int64 samplePosition)
{
    playHead->position = samplePosition;
}

juce::int64 HeadlessHost::getPosition() const noexcept
{
    return playHead->position;
}

RenderResult HeadlessHost::render (const juce::MidiBuffer& events, int numSamples, const std::vector<int>& blockSizes)
{
    const auto outputChannels = instance->getMainBusNumOutputChannels();

    RenderResult result;
    result.audio.setSize (outputChannels, juce::jmax (0, numSamples));
    result.audio.clear();

    size_t nextBlockSize = 0;

    for (int start = 0; start < numSamples;)
    {
        int n = settings.blockSize;

        if (! blockSizes.empty())
        {
            n = juce::jlimit (1, settings.blockSize, blockSizes[nextBlockSize]);
            nextBlockSize = (nextBlockSize + 1) % blockSizes.size();
        }

        n = juce::jmin (n, numSamples - start);

        juce::AudioBuffer<float> block (blockBuffer.getArrayOfWritePointers(), blockBuffer.getNumChannels(), n);
        block.clear();

        blockMidi.clear();

        for (auto it = events.findNextSamplePosition (start); it != events.cend(); ++it)
        {
            const auto event = *it;

            if (event.samplePosition >= start + n)
                break;

            blockMidi.addEvent (event.data, event.numBytes, event.samplePosition - start);
        }

        process (block, blockMidi);

        for (int channel = 0; channel < outputChannels; ++channel)
            result.audio.copyFrom (channel, start, block, channel, 0, n);

        result.midiOutput.addEvents (blockMidi, 0, n, start);
        start += n;
    }

    return result;
}

void HeadlessHost::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    instance->processBlock (buffer, midi);
    playHead->advance (buffer.getNumSamples());
}

//==============================================================================
juce::MemoryBlock HeadlessHost::saveState()
{
    juce::MemoryBlock state;
    instance->getStateInformation (state);
    return state;
}

juce::Result HeadlessHost::restoreState (const juce::MemoryBlock& state)
{
    // JUCE's VST3 hosting ignores a blob it cannot read without telling anyone.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());

    if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr)
        return juce::Result::fail ("not a saved plug-in state");

    instance->setStateInformation (state.getData(), (int) state.getSize());
    return juce::Result::ok();
}
