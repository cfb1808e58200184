#pragma once

#include "core/ProcessBlock.h"
#include "core/Vector.h"

#include <cstdint>
#include <memory>
#include <vector>

// The smoothed values of one parameter for the current block, with optional per-voice
// copies that voices modulate in place.
struct ParameterBuffer
{
    ParameterBuffer() = default;

    ParameterBuffer (const ParameterBuffer&) = delete;
    ParameterBuffer& operator= (const ParameterBuffer&) = delete;

    // Gives the parameter voiceCount zeroed blocks of blockSize floats (none for 0): a voice
    // copy is made only for sub-blocks that fit. Allocates: call before rendering.
    void allocateVoiceBlocks (uint64_t voiceCount, uint64_t blockSize = maxBlockSize);

    const float* data = nullptr;   // the ramp's block; null until first rendered
    bool constant = false;         // data holds one value throughout the block
    bool anyCopied = false;        // some voice has made its copy this block
    bool listedCopied = false;     // on the list's record of copies to clear
    bool perVoice = false;
    std::vector<float*> voiceBlocks;   // in voiceStorage
    vec::Buffer<float> voiceStorage;
    std::vector<char> voiceCopied;
    uint64_t voiceCount = 1;
    uint64_t voiceBlockSize = 0;
};

class ParameterBufferList
{
public:
    virtual ~ParameterBufferList();

    // Appends empty records until index exists. Allocates: call before rendering.
    void ensureBuffer (uint64_t index);

    ParameterBuffer* getRecord (uint64_t index) const noexcept
    {
        return index < buffers.size() ? buffers[index].get() : nullptr;
    }

    // The block a voice reads for a parameter, and whether it holds one value throughout.
    struct VoiceBlock
    {
        const float* values;
        bool constant;
    };

    // The values that voice reads for the parameter: for a per-voice parameter the voice's
    // copy once it has made one this block (getWritableVoiceBuffer), else the shared block.
    // A voice at or above voiceCount reads voice 0's. Null before the parameter's first
    // rendered block. Constant when the ramp had settled and the voice reads no copy of its
    // own (which modulation may have written). Read it after the modulation that may write it.
    VoiceBlock getVoiceBlock (uint64_t voice, uint64_t index) const noexcept
    {
        const auto* record = getRecord (index);

        if (record == nullptr)
            return { nullptr, false };

        // Until a voice writes its copy, the copy would hold the shared values: read those.
        if (record->perVoice)
        {
            const auto v = (size_t) (voice < record->voiceCount ? voice : 0);

            if (v < record->voiceCopied.size() && record->voiceCopied[v] != 0)
                return { record->voiceBlocks[v], false };
        }

        return { record->data, record->constant };
    }

    const float* getBuffer (uint64_t voice, uint64_t index) const noexcept { return getVoiceBlock (voice, index).values; }
    bool isConstant (uint64_t voice, uint64_t index) const noexcept { return getVoiceBlock (voice, index).constant; }

    // The voice's own copy of a per-voice parameter, which it may modulate in place (made
    // from the shared block at most once per block); null when the parameter has no voice
    // copies.
    float* getWritableVoiceBuffer (uint64_t voice, uint64_t index) noexcept;

    // Marks every voice copy of the parameter stale (a new block was rendered for it).
    void clearVoiceCopies (uint64_t index) noexcept
    {
        if (auto* record = getRecord (index); record != nullptr && record->anyCopied)
            clearCopies (*record);
    }

    // Marks every voice copy of every parameter stale: only the records copied since the last
    // call are visited.
    void clearAllVoiceCopies() noexcept;

    // Whether any voice has made a copy since the last clearAllVoiceCopies().
    bool hasVoiceCopies() const noexcept { return ! copiedRecords.empty(); }

    uint64_t displayVoice = 0;
    uint64_t blockLength = 0;

private:
    static void clearCopies (ParameterBuffer& record) noexcept;
    float* copyForVoice (ParameterBuffer& record, uint64_t voice) noexcept;

    std::vector<std::unique_ptr<ParameterBuffer>> buffers;
    std::vector<ParameterBuffer*> copiedRecords;   // capacity for every record: never grows while rendering
};
