#include "core/ProcessBlock.h"

#include "core/Vector.h"

WorkBuffer::WorkBuffer() : data (vec::allocate (maxBlockSize)) {}

WorkBuffer::~WorkBuffer() { vec::release (data); }
