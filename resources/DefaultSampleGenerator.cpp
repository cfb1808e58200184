// Writes the default sample as a C++ source file holding the bytes of a WAV file.
//
// The tone: a struck, bell-like electric piano at middle C (MIDI note 60, which the
// sampler plays at the sample's own pitch). Harmonic partials, each with its own decay
// (the upper ones die first, so the tone mellows as it rings), a short high partial for
// the strike, a soft attack, and partials detuned by a fraction of a cent in opposite
// directions per channel, which gives a slow, gentle stereo movement. It ends in a fade
// to silence and peaks at -3 dBFS.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace
{
    constexpr int sampleRate = 44100;
    constexpr int numFrames = 110348;
    constexpr int numChannels = 2;
    constexpr double fundamental = 261.6255653005986;      // 440 Hz * 2^(-9/12)
    constexpr double attackSeconds = 0.005;
    constexpr double fadeSeconds = 0.5;
    constexpr double peakLevel = 0.7079457843841379;        // -3 dBFS

    struct Partial
    {
        int harmonic;
        double amplitude;
        double decaySeconds;    // time constant of its exponential decay
        double detuneCents;     // left channel down, right channel up
    };

    constexpr Partial partials[] {
        { 1, 1.000, 0.80, 0.35 },
        { 2, 0.450, 0.55, 0.50 },
        { 3, 0.200, 0.38, 0.60 },
        { 4, 0.120, 0.26, 0.70 },
        { 5, 0.050, 0.20, 0.80 },
        { 6, 0.035, 0.14, 0.90 },
        { 8, 0.030, 0.05, 1.00 },   // the strike
    };

    std::vector<double> render (int channel)
    {
        const double pi = 3.14159265358979323846;
        const double direction = channel == 0 ? -1.0 : 1.0;
        std::vector<double> out ((size_t) numFrames, 0.0);

        for (const auto& p : partials)
        {
            const auto frequency = fundamental * p.harmonic * std::pow (2.0, direction * p.detuneCents / 1200.0);
            const auto phaseOffset = channel * 0.35 * p.harmonic;

            for (int i = 0; i < numFrames; ++i)
            {
                const auto t = (double) i / sampleRate;
                out[(size_t) i] += p.amplitude * std::exp (-t / p.decaySeconds) * std::sin (2.0 * pi * frequency * t + phaseOffset);
            }
        }

        // Raised-cosine attack and fade: the tone starts and ends at zero without a click.
        const auto attackFrames = (int) (attackSeconds * sampleRate);
        const auto fadeFrames = (int) (fadeSeconds * sampleRate);

        for (int i = 0; i < numFrames; ++i)
        {
            double gain = 1.0;

            if (i < attackFrames)
                gain *= 0.5 - 0.5 * std::cos (pi * i / attackFrames);

            if (const auto fromEnd = numFrames - 1 - i; fromEnd < fadeFrames)
                gain *= 0.5 - 0.5 * std::cos (pi * fromEnd / fadeFrames);

            out[(size_t) i] *= gain;
        }

        return out;
    }

    void put16 (std::vector<uint8_t>& bytes, uint32_t value)
    {
        bytes.push_back ((uint8_t) (value & 0xff));
        bytes.push_back ((uint8_t) ((value >> 8) & 0xff));
    }

    void put32 (std::vector<uint8_t>& bytes, uint32_t value)
    {
        put16 (bytes, value & 0xffff);
        put16 (bytes, value >> 16);
    }

    void putChunkHeader (std::vector<uint8_t>& bytes, const char* id, uint32_t size)
    {
        bytes.insert (bytes.end(), id, id + 4);
        put32 (bytes, size);
    }

    // RIFF/WAVE with a "JUNK" chunk (room for a 64-bit header), "fmt ", a "FLLR" chunk
    // that aligns the audio, and "data".
    std::vector<uint8_t> makeWav (const std::vector<int16_t>& interleaved)
    {
        constexpr uint32_t junkSize = 28, fmtSize = 16, fillerSize = 4008;
        const auto dataSize = (uint32_t) (interleaved.size() * sizeof (int16_t));
        const auto riffSize = 4 + (8 + junkSize) + (8 + fmtSize) + (8 + fillerSize) + (8 + dataSize);

        std::vector<uint8_t> bytes;
        putChunkHeader (bytes, "RIFF", riffSize);
        bytes.insert (bytes.end(), { 'W', 'A', 'V', 'E' });

        putChunkHeader (bytes, "JUNK", junkSize);
        bytes.insert (bytes.end(), junkSize, 0);

        putChunkHeader (bytes, "fmt ", fmtSize);
        put16 (bytes, 1);                                       // integer PCM
        put16 (bytes, numChannels);
        put32 (bytes, sampleRate);
        put32 (bytes, sampleRate * numChannels * 2);            // bytes per second
        put16 (bytes, numChannels * 2);                         // bytes per frame
        put16 (bytes, 16);                                      // bits per sample

        putChunkHeader (bytes, "FLLR", fillerSize);
        bytes.insert (bytes.end(), fillerSize, 0);

        putChunkHeader (bytes, "data", dataSize);

        for (auto s : interleaved)
            put16 (bytes, (uint16_t) s);

        return bytes;
    }

    bool writeSource (const std::string& path, const std::vector<uint8_t>& wav)
    {
        std::ofstream out (path, std::ios::binary);
        out << "// Generated by DefaultSampleGenerator at build time; not to be edited.\n"
               "#include \"resources/DefaultSample.h\"\n\n"
               "const unsigned char defaultSampleWav[] = {\n";

        for (size_t i = 0; i < wav.size(); ++i)
            out << (int) wav[i] << (i + 1 == wav.size() ? "\n" : (i % 24 == 23 ? ",\n" : ","));

        out << "};\n\nconst std::size_t defaultSampleWavSize = sizeof (defaultSampleWav);\n";
        return (bool) out;
    }
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <output.cpp>\n", argv[0]);
        return 2;
    }

    const std::vector<double> channels[numChannels] { render (0), render (1) };

    double peak = 0.0;

    for (const auto& c : channels)
        for (auto x : c)
            peak = std::max (peak, std::abs (x));

    const auto gain = peakLevel / peak;
    std::vector<int16_t> interleaved;
    interleaved.reserve ((size_t) numFrames * numChannels);

    for (int i = 0; i < numFrames; ++i)
        for (const auto& c : channels)
            interleaved.push_back ((int16_t) std::lround (c[(size_t) i] * gain * 32767.0));

    if (! writeSource (argv[1], makeWav (interleaved)))
    {
        std::fprintf (stderr, "cannot write %s\n", argv[1]);
        return 1;
    }

    return 0;
}
