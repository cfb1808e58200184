/*
 * Moves the instrument's sample between presets, host states, files and the sample adapter.
 * Writing puts the adapter's WAV as base64 text under sampleKey; reading decodes that text, or
 * opens a file, into a stream that loadFromStream checks and hands to a reader from formatManager,
 * which the adapter then loads. The empty text loads the embedded default sample instead.
 */
#include "presets/TindrelPresetParser.h"

#include "presets/Base64.h"
#include "presets/RegularFile.h"
#include "resources/DefaultSample.h"

#include <cstring>

namespace
{
    // Whether a RIFF or AIFF file declares more bytes than the stream holds. JUCE's readers
    // take a file cut short before its "data" chunk for one without frames.
    bool isCutShort (juce::InputStream& stream)
    {
        uint8_t header[8] {};
        const auto start = stream.getPosition();
        const auto bytesRead = stream.read (header, (int) sizeof (header));
        // Rewinds so that the reader made next sees the header from where the stream began.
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

        // The size field counts the bytes after the 8-byte header: a RIFF declaring 100 from
        // position 0 needs 108 bytes, so a stream of 50 is cut short.
        return stream.getTotalLength() - start < 8 + declared;
    }
}

TindrelPresetParser::TindrelPresetParser() : adapter (std::make_unique<SampleBufferAdapter> (2))
{
    stringPropertyKeys = { sampleKey };
    keyAfterCategories = sampleKey;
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

    // Checked before decoding, so an oversized text is never decoded.
    if (characters.size() > maxSampleTextLength)
        return false;

    const auto bytes = base64Decode (characters);
    // The true argument makes the stream keep its own copy of the decoded bytes, which go out of
    // scope when this call returns.
    return loadFromStream (std::make_unique<juce::MemoryInputStream> (bytes.data(), bytes.size(), true));
}

bool TindrelPresetParser::loadSampleFile (const juce::File& file)
{
    auto stream = openRegularFile (file, maxSampleFileRead);
    return stream != nullptr && loadFromStream (std::move (stream));
}

bool TindrelPresetParser::loadFromStream (std::unique_ptr<juce::InputStream> stream)
{
    // Read before the stream moves into the format manager, which takes it over.
    const auto cutShort = isCutShort (*stream);
    std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (std::move (stream)));

    if (reader == nullptr)
        return false;

    // Cut short before its audio, it holds nothing to load (the adapter loads the frames a
    // file cut later still holds).
    if (cutShort && reader->lengthInSamples <= 0)
        return false;

    return adapter->loadFromReader (std::move (reader));
}
