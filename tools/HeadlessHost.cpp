#include "tools/HeadlessHost.h"

#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

#include "core/LocaleFreeText.h"
#include "presets/PresetParser.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace
{
    constexpr int maxTextLength = 128;

    // A decimal number at the start of a text, as the plug-in reads one ("2s", "-60dB",
    // "1/16"), and what follows it.
    bool readLeadingNumber (const juce::String& text, double& number, juce::String& rest)
    {
        const auto utf8 = text.trim().toStdString();
        const auto length = localeFree::readNumberPrefix (utf8, number);

        if (length == 0)
            return false;

        rest = juce::String::fromUTF8 (utf8.c_str() + length).trim();
        return true;
    }

    // What may follow a typed number: a unit ("dB", "ms", "%", "°") and nothing else. A
    // plug-in may read "1/0" as 1 and "0x1p3" as 0, ignoring the rest.
    bool isUnit (const juce::String& text)
    {
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
            if (const auto c = p.getAndAdvance(); ! (localeFree::isLetter (c) || c == '%' || c == 0xb0))
                return false;

        return true;
    }

    bool isSameText (const juce::String& a, const juce::String& b)
    {
        return localeFree::equalsIgnoringCase (a.removeCharacters (" \t"), b.removeCharacters (" \t"));
    }

    // Half a unit in the last digit a text shows its number with ("12dB": 0.5, "16.0s": 0.05).
    double displayPrecision (const juce::String& text)
    {
        const auto digits = text.trim().initialSectionContainingOnly ("+-0123456789.");
        const auto point = digits.indexOfChar ('.');
        const auto decimals = point < 0 ? 0 : digits.length() - point - 1;
        return 0.5 * std::pow (10.0, -decimals) * (1.0 + 1.0e-9);
    }

    juce::String numberText (double number)
    {
        return localeFree::formatNumber (number, 9);
    }

    // The number a text the plug-in shows stands for, its unit and half a unit in its last
    // digit: "-6dB" is -6 in dB (0.5), a note value "1/16" is 0.0625 (exact), "2bars" 2 in bars.
    bool readShownNumber (const juce::String& text, double& number, juce::String& unit, double& precision)
    {
        if (! readLeadingNumber (text, number, unit))
            return false;

        precision = displayPrecision (text);
        double denominator = 0.0;
        juce::String rest;

        if (unit.startsWithChar ('/') && readLeadingNumber (unit.substring (1), denominator, rest) && denominator > 0.0)
        {
            number /= denominator;
            unit = rest;
            precision = 1.0e-9 * number;
        }

        return true;
    }

    // Whether a unit typed after a number is one the parameter shows or one the plug-in reads
    // ("2000ms" for a time shown in seconds). A plug-in may ignore any other ("3 sec" would
    // set 3ms: the number alone reads as the same value) or refuse it, keeping the value the
    // parameter has whatever the number.
    bool isUnitOf (const juce::AudioProcessorParameter& p, float value, double number, const juce::String& unit)
    {
        if (unit.isEmpty())
            return true;

        for (const auto shownAt : { 0.0f, 0.5f, 1.0f, value })
        {
            double shownNumber = 0.0, precision = 0.0;
            juce::String shownUnit;

            if (readShownNumber (p.getText (juce::jlimit (0.0f, 1.0f, shownAt), maxTextLength), shownNumber, shownUnit, precision)
                && localeFree::equalsIgnoringCase (unit, shownUnit))
                return true;
        }

        if (value == p.getValueForText (numberText (number)))
            return false;

        const auto kept = p.getValue();

        for (const auto other : { 2.0 * number + 1.0, -number - 1.0, 0.5 * number })
            if (p.getValueForText (numberText (other) + unit) != kept)
                return true;

        return false;
    }

    // Whether a typed number is on the scale the parameter's texts show: in the unit they
    // show or, without a unit, where the plug-in reads the numbers shown (at the end and in
    // the middle of the range) as those values. Not so for "16.0s" when a bare number means
    // milliseconds, nor for rates shown as periods.
    bool isOnShownScale (const juce::AudioProcessorParameter& p, float end, const juce::String& unit,
                         double endNumber, const juce::String& endUnit)
    {
        if (unit.isNotEmpty())
            return localeFree::equalsIgnoringCase (unit, endUnit);

        double middleNumber = 0.0;
        juce::String middleUnit;

        return p.getValueForText (numberText (endNumber)) == end
            && readLeadingNumber (p.getText (0.5f, maxTextLength), middleNumber, middleUnit)
            && localeFree::equalsIgnoringCase (middleUnit, endUnit)
            && std::abs (p.getValueForText (numberText (middleNumber)) - 0.5f) < 0.05f;
    }

    // Whether a typed number that the plug-in put at an end of the range names that end
    // rather than a value beyond it. VST3 hands the host only normalised values, clamped,
    // so this goes by the texts the plug-in shows and, failing that, by nudging.
    bool namesEndOfRange (const juce::AudioProcessorParameter& p, float end, const juce::String& typed,
                          double number, const juce::String& unit)
    {
        const auto endText = p.getText (end, maxTextLength);
        double endNumber = 0.0;
        juce::String endUnit;
        const bool numbered = readLeadingNumber (endText, endNumber, endUnit);

        // A stepped parameter's first or last step shown by name, by its number ("0" and "1"
        // for Off and On).
        if (! numbered && p.isDiscrete() && number == (end == 0.0f ? 0.0 : (double) (p.getNumSteps() - 1)))
            return true;

        // On the scale shown: the number the end shows, to the digits shown.
        if (numbered && isOnShownScale (p, end, unit, endNumber, endUnit))
            return std::abs (number - endNumber) <= displayPrecision (endText);

        // Another scale ("16000ms" for "16.0s", an option's index): a value at the end
        // leaves it when nudged inwards, by 1 % or, for a whole number (options snap to
        // whole numbers), by 1; one further beyond stays at the end either way.
        std::vector<double> nudges { 0.01 * (number != 0.0 ? std::abs (number) : 1.0) };

        if (number == std::round (number))
            nudges.push_back (1.0);

        for (const auto nudge : nudges)
            for (const auto direction : { -1.0, 1.0 })
                if (const auto value = p.getValueForText (numberText (number + direction * nudge) + unit);
                    std::isfinite (value) && value != end)
                    return true;

        return false;
    }

    // Whether a typed number that the plug-in put inside the range names the value it took.
    // The plug-in reads a number it can't hold (a stepped parameter's beyond 32 bits) as
    // another value, 0 most often, which may well lie inside the range. So a number on the
    // scale the value is shown on must be the number shown, to the digits shown, or lie
    // between the numbers shown one host step (0.001) either side. A number in a unit the
    // plug-in converts ("2000ms" for "2.0s", "8Hz" for "125ms") is taken as read, as is a
    // position for a value shown by name.
    bool namesValueInside (const juce::AudioProcessorParameter& p, float value, double number, juce::String unit)
    {
        const auto shown = p.getText (value, maxTextLength);
        double shownNumber = 0.0, precision = 0.0;
        juce::String shownUnit;

        if (! readShownNumber (shown, shownNumber, shownUnit, precision))
            return true;

        // A unit the plug-in does not read counts as none.
        if (unit.isNotEmpty() && ! localeFree::equalsIgnoringCase (unit, shownUnit) && p.getValueForText (numberText (number)) == value)
            unit.clear();

        // The shown texts are read back as the values they show, and so is the typed number.
        const auto shownValue = p.getValueForText (shown);
        const bool onShownScale = p.getText (shownValue, maxTextLength) == shown
                               && (unit.isEmpty() ? p.getValueForText (numberText (shownNumber)) == shownValue
                                                  : localeFree::equalsIgnoringCase (unit, shownUnit));

        if (! onShownScale)
            return true;

        auto low = shownNumber, high = shownNumber;

        for (const auto neighbour : { value - 0.001f, value + 0.001f })
        {
            double n = 0.0, unused = 0.0;
            juce::String u;

            if (readShownNumber (p.getText (juce::jlimit (0.0f, 1.0f, neighbour), maxTextLength), n, u, unused)
                && localeFree::equalsIgnoringCase (u, shownUnit))
            {
                low = juce::jmin (low, n);
                high = juce::jmax (high, n);
            }
        }

        return number >= low - precision && number <= high + precision;
    }
}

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
class HeadlessHost::StateChangeCounter : public juce::AudioProcessorListener
{
public:
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged)
            reports.fetch_add (1);
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

    std::atomic<int> reports { 0 };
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
    : stateChanges (std::make_unique<StateChangeCounter>()), instance (std::move (i)), playHead (std::make_unique<PlayHead>())
{
    instance->addListener (stateChanges.get());
    instance->setPlayHead (playHead.get());
    prepare (s);
}

HeadlessHost::~HeadlessHost()
{
    instance->releaseResources();
    instance->setPlayHead (nullptr);
    instance->removeListener (stateChanges.get());
}

int HeadlessHost::takeStateChangeReports() noexcept
{
    return stateChanges->reports.exchange (0);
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
        if (p->getName (maxTextLength) == idOrName)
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
    if (! std::isfinite (value))
        return juce::Result::fail ("value for '" + idOrName + "' is not a number");

    return setParameterText (idOrName, numberText (value));
}

juce::Result HeadlessHost::setParameterText (const juce::String& idOrName, const juce::String& text)
{
    auto* p = findParameter (idOrName);

    if (p == nullptr)
        return juce::Result::fail ("unknown parameter '" + idOrName + "'");

    const auto typed = text.trim();
    const auto value = p->getValueForText (typed);
    const auto name = p->getName (maxTextLength);
    const auto range = p->getText (0.0f, maxTextLength) + " .. " + p->getText (1.0f, maxTextLength);

    // A text the parameter shows for the value it took ("1/16", "On", "-6dB") names it.
    const bool shown = typed.isNotEmpty() && std::isfinite (value) && isSameText (p->getText (value, maxTextLength), typed);
    double number = 0.0;
    juce::String unit;

    if (! shown)
    {
        // Else a decimal number with at most a unit: the plug-in reads text without a number,
        // or with more after it, as something else (words as 0).
        if (! readLeadingNumber (typed, number, unit) || ! isUnit (unit) || ! isUnitOf (*p, value, number, unit))
            return juce::Result::fail ("'" + typed + "' is not a value of " + name + " (" + range + ")");

        // Within the range: the plug-in keeps values there, and saying so beats a silent
        // clamp. A number beyond a float is refused here, whatever a plug-in makes of it.
        const bool atEnd = value <= 0.0f || value >= 1.0f;

        if (! (std::abs (number) <= std::numeric_limits<float>::max()) || ! std::isfinite (value)
            || ! (atEnd ? namesEndOfRange (*p, value <= 0.0f ? 0.0f : 1.0f, typed, number, unit)
                        : namesValueInside (*p, value, number, unit)))
            return juce::Result::fail (name + " takes " + range + ", not '" + typed + "'");
    }

    p->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, value));
    return juce::Result::ok();
}

float HeadlessHost::plainToNormalised (const juce::AudioProcessorParameter& parameter, float plainValue)
{
    return juce::jlimit (0.0f, 1.0f, parameter.getValueForText (localeFree::formatNumber (plainValue, 6)));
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

    // A bounce, as a DAW tells a plug-in: no block has a deadline.
    instance->setNonRealtime (true);

    RenderResult result;
    result.audio.setSize (outputChannels, juce::jmax (0, numSamples));
    result.audio.clear();

    size_t nextBlockSize = 0;
    auto nextEvent = events.cbegin();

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

        // One pass through the events for the whole render (they are in order).
        blockMidi.clear();

        for (; nextEvent != events.cend() && (*nextEvent).samplePosition < start + n; ++nextEvent)
        {
            const auto event = *nextEvent;

            if (event.samplePosition >= start)
                blockMidi.addEvent (event.data, event.numBytes, event.samplePosition - start);
        }

        processBlock (block, blockMidi);

        for (int channel = 0; channel < outputChannels; ++channel)
            result.audio.copyFrom (channel, start, block, channel, 0, n);

        result.midiOutput.addEvents (blockMidi, 0, n, start);
        start += n;
    }

    return result;
}

void HeadlessHost::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    instance->setNonRealtime (false);
    processBlock (buffer, midi);
}

void HeadlessHost::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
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
    if (const auto check = checkSavedState (state); check.failed())
        return check;

    // Neither JUCE's VST3 hosting nor a JUCE plug-in says when a state is refused: the
    // plug-in just keeps the state it had.
    const auto before = saveState();
    instance->setStateInformation (state.getData(), (int) state.getSize());
    const auto after = saveState();

    if (after != before)
        return juce::Result::ok();

    // Nothing changed, so the state may be the one already there: move a parameter and
    // restore again. A state the plug-in takes brings the parameter back.
    for (auto* p : instance->getParameters())
    {
        if (! p->isAutomatable() || p == instance->getBypassParameter())
            continue;

        const auto value = p->getValue();
        p->setValueNotifyingHost (value < 0.5f ? 1.0f : 0.0f);

        if (saveState() == after)
            break;

        instance->setStateInformation (state.getData(), (int) state.getSize());

        if (saveState() == after)
            break;

        p->setValueNotifyingHost (value);
        return juce::Result::fail ("the plug-in refused the state");
    }

    return juce::Result::ok();
}

juce::Result HeadlessHost::checkSavedState (const juce::MemoryBlock& state)
{
    // JUCE's binary XML: "VC2!", a little-endian byte count, then the text.
    constexpr juce::uint32 magic = 0x21324356;
    const auto size = state.getSize();
    const juce::Result notAState = juce::Result::fail ("not a saved plug-in state");

    if (size <= 8 || juce::ByteOrder::littleEndianInt (state.getData()) != magic)
        return notAState;

    const auto length = (juce::int64) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (state.getData(), 4));
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (state.getData()) + 8,
                                              (int) juce::jmin (length, (juce::int64) size - 8));

    // JUCE's parser recurses once per level and expands declared entities without limit:
    // either would overflow the stack.
    if (! isNestedWithin (text, maxPresetNesting))
        return juce::Result::fail ("not a saved plug-in state (nested too deeply)");

    if (declaresEntities (text))
        return juce::Result::fail ("not a saved plug-in state (it declares XML entities)");

    const auto xml = juce::parseXML (text);

    if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr)
        return notAState;

    // JUCE's base64 text is "<bytes>.<characters>", and JUCE allocates the bytes before
    // reading a character: the count must fit the characters that follow.
    for (const auto* name : { "IComponent", "IEditController" })
    {
        if (const auto* element = xml->getChildByName (name))
        {
            const auto blob = element->getAllSubText().trim();
            const auto dot = blob.indexOfChar ('.');
            const auto count = blob.substring (0, dot);
            const auto characters = (juce::int64) blob.length() - dot - 1;

            if (dot <= 0 || count.length() > 15 || ! count.containsOnly ("0123456789")
                || count.getLargeIntValue() > characters * 6 / 8)
                return juce::Result::fail ("a damaged saved state: its " + juce::String (name) + " data is cut short");
        }
    }

    return juce::Result::ok();
}
