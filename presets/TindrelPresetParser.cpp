#include "presets/TindrelPresetParser.h"

#include "presets/Base64.h"
#include "resources/DefaultSample.h"

#include <cstring>

namespace
{
    // Remembers whether a read came up short. JUCE's WAV and AIFF readers fill the frames a
    // file lacks with silence and report success.
    class ShortReadDetector : public juce::InputStream
    {
    public:
        explicit ShortReadDetector (std::unique_ptr<juce::InputStream> source) : input (std::move (source)) {}

        juce::int64 getTotalLength() override { return input->getTotalLength(); }
        bool isExhausted() override { return input->isExhausted(); }
        juce::int64 getPosition() override { return input->getPosition(); }
        bool setPosition (juce::int64 position) override { return input->setPosition (position); }

        int read (void* destination, int maxBytes) override
        {
            const auto bytesRead = input->read (destination, maxBytes);
            readCameUpShort = readCameUpShort || bytesRead < maxBytes;
            return bytesRead;
        }

        bool readCameUpShort = false;

    private:
        std::unique_ptr<juce::InputStream> input;
    };

    // Whether a RIFF or AIFF file declares more bytes than the stream holds. JUCE's readers
    // take a file cut short before its "data" chunk for one without frames.
    bool isCutShort (juce::InputStream& stream)
    {
        uint8_t header[8] {};
        const auto start = stream.getPosition();
        const auto bytesRead = stream.read (header, (int) sizeof (header));
        stream.setPosition (start);

        if (bytesRead < (int) sizeof (header))
            return false;   // no reader takes it anyway

        juce::int64 declared;

        if (std::memcmp (header, "RIFF", 4) == 0)
            declared = juce::ByteOrder::littleEndianInt (header + 4);
        else if (std::memcmp (header, "FORM", 4) == 0)
            declared = juce::ByteOrder::bigEndianInt (header + 4);
        else
            return false;

        return stream.getTotalLength() - start < 8 + declared;
    }

    // Formats whose readers ask for exactly the bytes of the frames they read; the
    // decoders of compressed formats read past the end of any file.
    bool readsExactFrames (const juce::AudioFormatReader& reader)
    {
        return reader.getFormatName() == juce::WavAudioFormat().getFormatName()
            || reader.getFormatName() == juce::AiffAudioFormat().getFormatName();
    }
}

TindrelPresetParser::TindrelPresetParser() : adapter (std::make_unique<SampleBufferAdapter> (2))
{
    stringPropertyKeys = { sampleKey };
    formatManager.registerBasicFormats();
}

void TindrelPresetParser::appendPresetExtras (juce::XmlElement& dict)
{
    dict.createNewChildElement ("key")->addTextElement (sampleKey);
    dict.createNewChildElement ("string")->addTextElement (adapter->exportBase64Wav());
}

void TindrelPresetParser::writeStateExtras (juce::ValueTree& state)
{
    state.setProperty (sampleKey, juce::String (adapter->exportBase64Wav()), nullptr);
}

bool TindrelPresetParser::readStateExtras (const juce::XmlElement& stateXml)
{
    return loadSampleFromBase64 (stateXml.getStringAttribute (sampleKey));
}

bool TindrelPresetParser::loadSampleFromBase64 (const juce::String& text)
{
    if (text.isEmpty())
        return loadFromStream (std::make_unique<juce::MemoryInputStream> (defaultSampleWav, defaultSampleWavSize, false));

    const std::string_view characters (text.toRawUTF8(), text.getNumBytesAsUTF8());

    if (characters.size() > maxSampleTextLength)
        return false;

    const auto bytes = base64Decode (characters);
    return loadFromStream (std::make_unique<juce::MemoryInputStream> (bytes.data(), bytes.size(), true));
}

bool TindrelPresetParser::loadSampleFile (const juce::File& file)
{
    auto stream = std::make_unique<juce::FileInputStream> (file);

    if (! stream->openedOk())
        return false;

    return loadFromStream (std::move (stream));
}

bool TindrelPresetParser::loadFromStream (std::unique_ptr<juce::InputStream> stream)
{
    const auto cutShort = isCutShort (*stream);
    auto detector = std::make_unique<ShortReadDetector> (std::move (stream));
    auto* source = detector.get();
    std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (std::move (detector)));

    if (reader == nullptr)
        return false;

    const auto exactFrames = readsExactFrames (*reader);

    return adapter->loadFromReader (std::move (reader), [source, exactFrames, cutShort]
    {
        return ! (exactFrames && (cutShort || source->readCameUpShort));
    });
}
