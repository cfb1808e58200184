#pragma once

// Files that anyone can put into the preset and pack folders: damaged pack images, FIFOs
// named like the files the plug-in reads there, and files that never end.

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

struct DamagedImage
{
    const char* what;
    juce::MemoryBlock png;
};

namespace hostile
{
    inline juce::uint32 crc32 (const juce::uint8* data, size_t size)
    {
        juce::uint32 crc = 0xffffffffu;

        for (size_t i = 0; i < size; ++i)
        {
            crc ^= data[i];

            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }

        return ~crc;
    }

    // Where a chunk's type starts, or -1.
    inline int findChunk (const juce::MemoryBlock& png, const char* type)
    {
        for (size_t i = 12; i + 4 <= png.getSize(); ++i)
            if (std::memcmp (static_cast<const char*> (png.getData()) + i, type, 4) == 0)
                return (int) i;

        return -1;
    }

    // The PNG with the dimensions its header declares replaced (and its checksum made good
    // again, so that only the size is wrong).
    inline juce::MemoryBlock withDeclaredSize (juce::MemoryBlock png, juce::uint32 width, juce::uint32 height)
    {
        auto* bytes = static_cast<juce::uint8*> (png.getData());
        const auto type = findChunk (png, "IHDR");

        const auto put32 = [] (juce::uint8* at, juce::uint32 value)
        {
            at[0] = (juce::uint8) (value >> 24);
            at[1] = (juce::uint8) (value >> 16);
            at[2] = (juce::uint8) (value >> 8);
            at[3] = (juce::uint8) value;
        };

        put32 (bytes + type + 4, width);
        put32 (bytes + type + 8, height);
        put32 (bytes + type + 4 + 13, crc32 (bytes + type, 4 + 13));
        return png;
    }
}

// A pack image as a pack would carry it: 480 x 480 pixels of noise (so that its pixel data
// spans most of the file).
inline juce::MemoryBlock intactPackImage()
{
    juce::Image image (juce::Image::ARGB, 480, 480, true);
    juce::Random random (7);

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt() | 0xff000000u));

    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

// Pack images that don't decode: PNGs that the PNG library refuses, one of each kind, and
// the start of a JPEG under the PNG's name; and a whole image larger than a pack image is
// shown, a few kilobytes of file for 64 MB of pixels.
inline std::vector<DamagedImage> damagedPackImages()
{
    const auto intact = intactPackImage();

    juce::MemoryOutputStream jpeg;
    juce::JPEGImageFormat().writeImageToStream (juce::ImageFileFormat::loadFrom (intact.getData(), intact.getSize()), jpeg);

    juce::MemoryBlock cut (intact.getData(), intact.getSize() * 2 / 3);

    auto flipped = intact;
    const auto data = hostile::findChunk (flipped, "IDAT") + 4;
    static_cast<juce::uint8*> (flipped.getData())[data + 100] ^= 0xff;

    juce::MemoryOutputStream plain;
    juce::PNGImageFormat().writeImageToStream (juce::Image (juce::Image::RGB, 8192, 2048, true), plain);

    return { { "cut short at two thirds", cut },
             { "one pixel data byte flipped", flipped },
             { "declared 2^31-1 pixels square", hostile::withDeclaredSize (intact, 0x7fffffffu, 0x7fffffffu) },
             { "declared 16,000 pixels square", hostile::withDeclaredSize (intact, 16000, 16000) },
             { "declared 1 x 100,000,000 pixels", hostile::withDeclaredSize (intact, 1, 100000000) },
             { "the first 300 bytes of a JPEG", juce::MemoryBlock (jpeg.getData(), 300) },
             { "a whole plain image of 8,192 x 2,048 pixels", plain.getMemoryBlock() } };
}

inline bool makeFifo (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    return ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0;
}

// While it lives, watches a FIFO for a reader waiting on it: opens it for writing and closes
// it again, so that the reader sees the end of its file instead of waiting for good, and
// counts how often. Lets a test on the message thread fail where it would hang.
class FifoReaderWatch
{
public:
    explicit FifoReaderWatch (const juce::File& fifo)
        : thread ([this, path = fifo.getFullPathName().toStdString()]
          {
              while (! stopped)
              {
                  if (const auto fd = ::open (path.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0)
                  {
                      ++readersSeen;
                      ::close (fd);
                  }

                  std::this_thread::sleep_for (std::chrono::milliseconds (20));
              }
          })
    {
    }

    ~FifoReaderWatch()
    {
        stopped = true;
        thread.join();
    }

    int readersWaited() const { return readersSeen; }

private:
    std::atomic<bool> stopped { false };
    std::atomic<int> readersSeen { 0 };
    std::thread thread;
};

// Waits for a task that should not block on the FIFOs. When it does, each FIFO is opened
// for writing and closed again until the task ends, so that a blocked reader sees the end
// of its file: the test then fails instead of hanging. True when the task ended in time.
template <typename Task>
bool endsWithoutWaitingOn (const std::vector<juce::File>& fifos, Task&& task,
                           std::chrono::seconds limit = std::chrono::seconds (20))
{
    auto future = std::async (std::launch::async, std::forward<Task> (task));

    if (future.wait_for (limit) == std::future_status::ready)
        return true;

    while (future.wait_for (std::chrono::milliseconds (50)) != std::future_status::ready)
        for (const auto& fifo : fifos)
            if (const auto fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); fd >= 0)
                ::close (fd);

    return false;
}

// Makes link a symbolic link to a file under /proc: a regular file that says its size is 0
// and never ends (it streams the process's page table, hundreds of gigabytes).
inline bool linkToEndlessFile (const juce::File& link)
{
    link.getParentDirectory().createDirectory();
    return juce::File ("/proc/self/pagemap").createSymbolicLink (link, false);
}

// The same, to a file of the thread that reads it: each thread finds a file of its own
// there, which no other thread has read yet.
inline bool linkToReadingThreadsEndlessFile (const juce::File& link)
{
    link.getParentDirectory().createDirectory();
    return juce::File ("/proc/thread-self/pagemap").createSymbolicLink (link, false);
}

// The bytes read so far as the kernel counts them: by the whole process (every thread,
// ended ones too), or by the calling thread; -1 when the count can't be read.
inline juce::int64 bytesReadCountedIn (const char* ioFile)
{
    std::ifstream io (ioFile);
    juce::int64 bytes = -1;

    for (std::string key; io >> key;)
        if (juce::int64 value = 0; io >> value && key == "rchar:")
            bytes = value;

    return bytes;
}

inline juce::int64 bytesReadByThisProcess() { return bytesReadCountedIn ("/proc/self/io"); }
inline juce::int64 bytesReadByThisThread() { return bytesReadCountedIn ("/proc/thread-self/io"); }

// Waits at most limit for a task run on a thread of its own; true when it ended. A task
// that doesn't end (one reading a file that has none) is left running, so that the test
// fails instead of hanging: it must own what it uses (copies, shared pointers).
template <typename Task>
bool endsWithin (std::chrono::seconds limit, Task task)
{
    auto ended = std::make_shared<std::promise<void>>();
    auto future = ended->get_future();

    std::thread ([task = std::move (task), ended]() mutable
    {
        task();
        ended->set_value();
    }).detach();

    return future.wait_for (limit) == std::future_status::ready;
}
