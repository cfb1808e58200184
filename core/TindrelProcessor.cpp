#include "core/TindrelProcessor.h"

#include "core/ParameterIndex.h"
#include "editor/TindrelEditor.h"

TindrelProcessor::TindrelProcessor (PresetFolders folders)
    : InstrumentProcessor (makeBuses(), std::make_unique<TindrelDSPKernel>(), std::make_unique<TindrelPresetManager> (std::move (folders)))
{
    auto& adapter = getTindrelPresetManager().getTindrelParser().getAdapter();

    // A file loaded or dropped, a crop and a take made the sample change what the host saves.
    adapter.sampleEdited = [this] { stateChangedOutsideParameters(); };

    recorder = std::make_unique<SampleRecorder> (getTindrelKernel(), adapter, sampleViewContainer,
                                                 [this] { requestHostValue (ParameterIndex::Record, 0.0f); });
    recordArming = std::make_unique<RecordArming> (*recorder, *this);
    getParameterState().addParameterListener (recordParameterId(), recordArming.get());

    // "Record" acts, as a transport button does: no Undo or Redo, restored session or loaded
    // preset starts or ends a take, and a session saved during a take never reopens recording.
    treatAsAction (ParameterIndex::Record);
    lastEditorPage = 1;

    // Last: the timer and the background work reach the whole processor.
    startBackgroundWork();
}

TindrelProcessor::~TindrelProcessor()
{
    // First: nothing may reach a processor that is coming apart.
    getParameterState().removeParameterListener (recordParameterId(), recordArming.get());
    stopBackgroundWork();
}

juce::String TindrelProcessor::recordParameterId() const
{
    return getKernel().getParameterList().getEntry (ParameterIndex::Record).id;
}

void TindrelProcessor::RecordArming::parameterChanged (const juce::String&, float newValue)
{
    recorder.recordRequested (newValue >= 0.5f, processor.isMessageThread());
}

bool TindrelProcessor::isHostValueRequestCurrent (int index, float)
{
    // The recorder alone asks for "Record", when a take ends by itself.
    return index != ParameterIndex::Record || recorder->claimRecordOff();
}

void TindrelProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    InstrumentProcessor::prepareToPlay (sampleRate, maximumBlockSize);
    recorder->prepare (sampleRate);
}

juce::AudioProcessorEditor* TindrelProcessor::createEditor()
{
    wakeTimerForEditor();
    return new TindrelEditor (*this);
}

juce::AudioProcessor::BusesProperties TindrelProcessor::makeBuses()
{
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Main Output", juce::AudioChannelSet::stereo(), true);
}

void TindrelProcessor::renderSegment (juce::AudioBuffer<float>& buffer, int numSamples, int startSample)
{
    const auto source = getTindrelKernel().recordingSource;
    recorder->beforeSegment();

    if (source == 0)
    {
        const auto input = getBusBuffer (buffer, true, 0);
        recorder->appendRecording (input.getArrayOfReadPointers(), input.getNumChannels(), numSamples, startSample);
    }

    InstrumentProcessor::renderSegment (buffer, numSamples, startSample);

    // The channels the output bus lacks are null, which the recorder takes as silence.
    if (source == 1)
        recorder->appendRecording (outputChannels.data(), (int) outputChannels.size(), numSamples, startSample);
}
