#include "core/ParameterBufferList.h"

#include "core/ProcessBlock.h"
#include "core/Vector.h"

#include <algorithm>

void ParameterBuffer::allocateVoiceBlocks (uint64_t count, uint64_t blockSize)
{
    voiceCount = count;
    voiceBlockSize = blockSize;
    voiceBlocks.assign ((size_t) count, nullptr);
    voiceCopied.assign ((size_t) count, 0);
    voiceStorage.reset();

    if (blockSize == 0 || count == 0)
        return;

    // One piece of memory for all the voices' blocks, each starting on a 64-byte boundary.
    const auto stride = (size_t) (blockSize + 15) / 16 * 16;
    voiceStorage = vec::makeBuffer<float> (stride * (size_t) count);

    for (size_t v = 0; v < voiceBlocks.size(); ++v)
        voiceBlocks[v] = voiceStorage.get() + v * stride;
}

//==============================================================================
ParameterBufferList::~ParameterBufferList() = default;

void ParameterBufferList::ensureBuffer (uint64_t index)
{
    while (buffers.size() <= index)
        buffers.push_back (std::make_unique<ParameterBuffer>());

    vec::reserveWritten (copiedRecords, buffers.size());
}

float* ParameterBufferList::copyForVoice (ParameterBuffer& record, uint64_t voice) noexcept
{
    const auto v = (size_t) (voice < record.voiceCount ? voice : 0);
    auto* block = v < record.voiceBlocks.size() ? record.voiceBlocks[v] : nullptr;

    // A block longer than the copies were made for (the kernel never renders one) leaves the
    // shared values as they are rather than write past a copy.
    if (block == nullptr || record.data == nullptr || blockLength > record.voiceBlockSize)
        return nullptr;

    if (record.voiceCopied[v] == 0)
    {
        vec::copy (record.data, block, (int) blockLength);
        record.voiceCopied[v] = 1;
        record.anyCopied = true;

        // Each record is listed at most once, so the list stays within its capacity.
        if (! record.listedCopied)
        {
            record.listedCopied = true;
            copiedRecords.push_back (&record);
        }
    }

    return block;
}

float* ParameterBufferList::getWritableVoiceBuffer (uint64_t voice, uint64_t index) noexcept
{
    auto* record = getRecord (index);
    return record != nullptr && record->perVoice ? copyForVoice (*record, voice) : nullptr;
}

void ParameterBufferList::clearAllVoiceCopies() noexcept
{
    for (auto* record : copiedRecords)
    {
        if (record->anyCopied)
            clearCopies (*record);

        record->listedCopied = false;
    }

    copiedRecords.clear();
}

void ParameterBufferList::clearCopies (ParameterBuffer& record) noexcept
{
    std::fill (record.voiceCopied.begin(), record.voiceCopied.end(), 0);
    record.anyCopied = false;
}
