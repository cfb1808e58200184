#include "core/ParameterBufferList.h"

#include "core/ProcessBlock.h"
#include "core/Vector.h"

#include <algorithm>

ParameterBuffer::~ParameterBuffer()
{
    for (auto* block : voiceBlocks)
        vec::release (block);
}

void ParameterBuffer::allocateVoiceBlocks (uint64_t count)
{
    for (auto* block : voiceBlocks)
        vec::release (block);

    voiceCount = count;
    voiceBlocks.assign ((size_t) count, nullptr);
    voiceCopied.assign ((size_t) count, 0);

    for (auto& block : voiceBlocks)
        block = vec::allocate (maxBlockSize);
}

//==============================================================================
ParameterBufferList::~ParameterBufferList() = default;

void ParameterBufferList::ensureBuffer (uint64_t index)
{
    while (buffers.size() <= index)
        buffers.push_back (std::make_unique<ParameterBuffer>());
}

float* ParameterBufferList::copyForVoice (ParameterBuffer& record, uint64_t voice) noexcept
{
    const auto v = (size_t) (voice < record.voiceCount ? voice : 0);
    auto* block = v < record.voiceBlocks.size() ? record.voiceBlocks[v] : nullptr;

    if (block == nullptr || record.data == nullptr)
        return nullptr;

    if (record.voiceCopied[v] == 0)
    {
        vec::copy (record.data, block, (int) blockLength);
        record.voiceCopied[v] = 1;
        record.anyCopied = true;
    }

    return block;
}

float* ParameterBufferList::getWritableVoiceBuffer (uint64_t voice, uint64_t index) noexcept
{
    auto* record = getRecord (index);
    return record != nullptr && record->perVoice ? copyForVoice (*record, voice) : nullptr;
}

void ParameterBufferList::clearCopies (ParameterBuffer& record) noexcept
{
    std::fill (record.voiceCopied.begin(), record.voiceCopied.end(), 0);
    record.anyCopied = false;
}
