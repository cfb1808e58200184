#pragma once

// The pages of the loaded image (shared object or program) that holds this code: its code,
// constants and static data. A host loads the plug-in and calls its code on the audio thread
// only as each path is first taken (the first note, the first sample of a mode); a page no
// thread had touched yet then costs the audio thread a page fault, and which pages those are
// depends on nothing but where the linker put each function.
namespace imagePages
{
    // Faults every page of this image in: code and constants for reading, static data for
    // writing (without changing it). Off the audio thread; cheap once the pages are in.
    void faultIn() noexcept;
}
