// tindrel_patch_render: renders the engine benchmark's patches to raw float files, or compares
// two such renders, so that two builds of the engine can be checked for the same output.
//
//   tindrel_patch_render render <folder> [seconds]   writes <patch>_<block>.f32 (left then right
//                                                    block by block) for blocks 64, 512, 1024
//   tindrel_patch_render compare <folderA> <folderB>  prints each file's largest sample
//                                                    difference and its peak level
//   tindrel_patch_render play <patch> <block> <seconds>  renders one patch and writes nothing,
//                                                    for profilers (almost all of its time is
//                                                    the engine's)
//   tindrel_patch_render profile <patch> <block> <seconds> [runs]  after a second of warm-up,
//                                                    times every block, takes each block's median
//                                                    over the runs in which the thread kept its
//                                                    core, and prints the median, p99, the blocks
//                                                    that took page faults and the slowest blocks

#include "../EnginePatches.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

namespace
{
    constexpr double rate = 48000.0;
    const int blockSizes[] = { 64, 512, 1024 };

    std::string fileName (const engine_patches::Patch& patch, int blockSize)
    {
        return std::string (patch.name) + "_" + std::to_string (blockSize) + ".f32";
    }

    int render (const std::string& folder, double seconds)
    {
        for (const auto* patch : engine_patches::all())
        {
            for (const int blockSize : blockSizes)
            {
                engine_patches::Player player (*patch, rate);
                std::vector<std::vector<float>> out (2, std::vector<float> ((size_t) blockSize));
                std::ofstream file (folder + "/" + fileName (*patch, blockSize), std::ios::binary);

                for (int64_t done = 0; done < (int64_t) (seconds * rate); done += blockSize)
                {
                    player.cue (blockSize);
                    player.render (out, blockSize);

                    for (const auto& channel : out)
                        file.write (reinterpret_cast<const char*> (channel.data()), (std::streamsize) (channel.size() * sizeof (float)));
                }

                if (! file)
                {
                    std::cerr << "cannot write " << folder << "/" << fileName (*patch, blockSize) << "\n";
                    return 1;
                }
            }
        }

        return 0;
    }

    std::vector<float> read (const std::string& path)
    {
        std::ifstream file (path, std::ios::binary | std::ios::ate);
        std::vector<float> samples ((size_t) std::max<std::streamoff> (file.tellg(), 0) / sizeof (float));
        file.seekg (0);
        file.read (reinterpret_cast<char*> (samples.data()), (std::streamsize) (samples.size() * sizeof (float)));
        return samples;
    }

    int compare (const std::string& a, const std::string& b)
    {
        double largest = 0.0;
        bool failed = false;

        for (const auto* patch : engine_patches::all())
        {
            for (const int blockSize : blockSizes)
            {
                const auto name = fileName (*patch, blockSize);
                const auto x = read (a + "/" + name), y = read (b + "/" + name);

                if (x.empty() || x.size() != y.size())
                {
                    std::cout << name << ": missing or of different lengths\n";
                    failed = true;
                    continue;
                }

                double difference = 0.0, peak = 0.0;
                size_t differing = 0;

                for (size_t i = 0; i < x.size(); ++i)
                {
                    const double d = std::abs ((double) x[i] - (double) y[i]);
                    differing += d != 0.0 ? 1 : 0;
                    difference = std::max (difference, std::isnan (d) ? INFINITY : d);
                    peak = std::max (peak, (double) std::abs (x[i]));
                }

                largest = std::max (largest, difference);
                std::printf ("%-32s peak %.4f  largest difference %.3g (%.1f dB below peak), %zu of %zu samples differ\n",
                             name.c_str(), peak, difference, difference > 0.0 ? 20.0 * std::log10 (peak / difference) : INFINITY,
                             differing, x.size());
            }
        }

        std::printf ("largest difference over all renders: %.3g\n", largest);
        return failed ? 1 : 0;
    }

    const engine_patches::Patch* findPatch (const std::string& name)
    {
        for (const auto* patch : engine_patches::all())
            if (name == patch->name)
                return patch;

        std::cerr << "no patch named " << name << "\n";
        return nullptr;
    }

    int play (const std::string& name, int blockSize, double seconds)
    {
        const auto* patch = findPatch (name);

        if (patch == nullptr)
            return 1;

        engine_patches::Player player (*patch, rate);
        std::vector<std::vector<float>> out (2, std::vector<float> ((size_t) blockSize));
        float sum = 0.0f;

        for (int64_t done = 0; done < (int64_t) (seconds * rate); done += blockSize)
        {
            player.cue (blockSize);
            player.render (out, blockSize);
            sum += out[0][0];
        }

        std::printf ("%s at %d: first samples sum to %g\n", patch->name, blockSize, (double) sum);
        return 0;
    }

    int profile (const std::string& name, int blockSize, double seconds, int runs)
    {
        const auto* patch = findPatch (name);

        if (patch == nullptr)
            return 1;

        // Each block's times over the runs, leaving out the runs in which the thread lost its
        // core during that block (the time is then mostly another process's). Reserved up front,
        // so that the heap grows by nothing while blocks are timed.
        const auto blocks = (size_t) (seconds * rate) / (size_t) blockSize;
        std::vector<std::vector<double>> times (blocks);

        for (auto& t : times)
            t.reserve ((size_t) runs);

        std::vector<std::vector<float>> out (2, std::vector<float> ((size_t) blockSize));
        size_t descheduled = 0, faultingBlocks = 0;

        // The process's first blocks run its code, libraries and stack for the first time: a
        // second of the patch first, unmeasured.
        {
            engine_patches::Player warmUp (*patch, rate);

            for (int64_t done = 0; done < (int64_t) rate; done += blockSize)
            {
                warmUp.cue (blockSize);
                warmUp.render (out, blockSize);
            }
        }

        for (int run = 0; run < runs; ++run)
        {
            engine_patches::Player player (*patch, rate);

            for (size_t b = 0; b < blocks; ++b)
            {
                player.cue (blockSize);
                const auto block = engine_patches::timeBlock ([&] { player.render (out, blockSize); });
                descheduled += block.descheduled ? 1 : 0;
                faultingBlocks += block.pageFaults > 0 ? 1 : 0;

                if (! block.descheduled)
                    times[b].push_back (block.microseconds);
            }
        }

        std::vector<double> medians (blocks, 0.0);
        size_t unmeasured = 0;

        for (size_t b = 0; b < blocks; ++b)
        {
            auto& t = times[b];

            if (t.empty())
            {
                ++unmeasured;
                continue;
            }

            std::nth_element (t.begin(), t.begin() + (ptrdiff_t) (t.size() / 2), t.end());
            medians[b] = t[t.size() / 2];
        }

        auto sorted = medians;
        std::sort (sorted.begin(), sorted.end());
        sorted.erase (sorted.begin(), sorted.begin() + (ptrdiff_t) unmeasured);

        if (sorted.empty())
        {
            std::cerr << "every block lost its core in every run\n";
            return 1;
        }

        const auto at = [&] (double q) { return sorted[std::min (sorted.size() - 1, (size_t) (q * (double) sorted.size()))]; };

        std::printf ("%s at %d, %zu blocks, medians of %d runs: p50 %.1f us, p90 %.1f, p99 %.1f (%.2f x p50), max %.1f\n"
                     "  left out: %zu of %zu block times descheduled (%zu blocks never measured); %zu block times had page faults\n",
                     patch->name, blockSize, blocks, runs, at (0.5), at (0.9), at (0.99), at (0.99) / at (0.5), sorted.back(),
                     descheduled, blocks * (size_t) runs, unmeasured, faultingBlocks);

        std::vector<size_t> order (blocks);

        for (size_t b = 0; b < blocks; ++b)
            order[b] = b;

        std::sort (order.begin(), order.end(), [&] (size_t x, size_t y) { return medians[x] > medians[y]; });
        std::printf ("slowest blocks (index, start in s, us):\n");

        for (size_t i = 0; i < std::min<size_t> (20, sorted.size()); ++i)
            std::printf ("  %6zu %8.3f %9.1f\n", order[i], (double) order[i] * blockSize / rate, medians[order[i]]);

        return 0;
    }
}

int main (int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";

    if (command == "render" && (argc == 3 || argc == 4))
        return render (argv[2], argc == 4 ? std::stod (argv[3]) : 10.0);

    if (command == "compare" && argc == 4)
        return compare (argv[2], argv[3]);

    if (command == "profile" && (argc == 5 || argc == 6) && std::stoi (argv[3]) > 0)
        return profile (argv[2], std::stoi (argv[3]), std::stod (argv[4]), argc == 6 ? std::max (1, std::stoi (argv[5])) : 5);

    if (command == "play" && argc == 5 && std::stoi (argv[3]) > 0)
        return play (argv[2], std::stoi (argv[3]), std::stod (argv[4]));

    std::cerr << "usage: tindrel_patch_render render <folder> [seconds] | compare <folderA> <folderB>"
                 " | play <patch> <block> <seconds> | profile <patch> <block> <seconds> [runs]\n";
    return 2;
}
