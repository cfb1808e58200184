#include "core/ImagePages.h"

#include "core/Vector.h"

#include <algorithm>
#include <cerrno>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
    uintptr_t pageSize() noexcept
    {
        static const auto size = (uintptr_t) sysconf (_SC_PAGESIZE);
        return size;
    }

    // For pages that are only read: one call maps them all (Linux 5.14 on), else one read each.
    // Any other failure (a file cut short under the mapping, where a read would raise SIGBUS)
    // leaves the pages to be faulted in as they are used.
    void faultInForReading (uintptr_t start, uintptr_t end) noexcept
    {
        if (end <= start)
            return;

        const auto first = start & ~(pageSize() - 1);

        if (madvise (reinterpret_cast<void*> (first), end - first, MADV_POPULATE_READ) == 0 || errno != EINVAL)
            return;

        for (auto page = first; page < end; page += pageSize())
            (void) *reinterpret_cast<const volatile char*> (std::max (page, start));
    }

    struct Range
    {
        uintptr_t start = 0, end = 0;
    };

    int faultInImageHolding (dl_phdr_info* info, size_t, void* data)
    {
        const auto address = reinterpret_cast<uintptr_t> (data);
        const auto rangeOf = [info] (const ElfW(Phdr)& header)
        {
            const auto start = info->dlpi_addr + header.p_vaddr;
            return Range { start, start + header.p_memsz };
        };

        const auto* const headers = info->dlpi_phdr;
        const auto* const headersEnd = headers + info->dlpi_phnum;

        if (std::none_of (headers, headersEnd, [&] (const auto& h)
                          {
                              const auto range = rangeOf (h);
                              return h.p_type == PT_LOAD && address >= range.start && address < range.end;
                          }))
            return 0;

        // Made read-only once relocated: it is read, never written.
        Range readOnlyData;

        for (const auto* h = headers; h != headersEnd; ++h)
            if (h->p_type == PT_GNU_RELRO)
                readOnlyData = rangeOf (*h);

        for (const auto* h = headers; h != headersEnd; ++h)
        {
            if (h->p_type != PT_LOAD)
                continue;

            const auto range = rangeOf (*h);

            if ((h->p_flags & PF_W) == 0)
            {
                faultInForReading (range.start, range.end);
                continue;
            }

            const auto writableFrom = std::clamp (readOnlyData.end, range.start, range.end);
            faultInForReading (std::max (range.start, readOnlyData.start), writableFrom);
            vec::prefault (reinterpret_cast<void*> (writableFrom), range.end - writableFrom);
        }

        return 1;
    }
}

void imagePages::faultIn() noexcept
{
    dl_iterate_phdr (faultInImageHolding, reinterpret_cast<void*> (&faultInImageHolding));
}
