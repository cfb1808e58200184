#include "ui/views/SampleViewContainer.h"

SampleViewContainer::SampleViewContainer() = default;

void SampleViewContainer::setSampleBuffer (float* const*, int, int64_t length)
{
    shownLength = length;
}
