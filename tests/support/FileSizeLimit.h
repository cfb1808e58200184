#pragma once

#include <csignal>
#include <sys/resource.h>

// For its lifetime, no file of this process grows past a size, as a full disk or a quota
// stops a write: write() takes what fits and fails with EFBIG after that (SIGXFSZ, which
// would end the process, is ignored meanwhile).
class FileSizeLimit
{
public:
    explicit FileSizeLimit (rlim_t bytes)
    {
        ::getrlimit (RLIMIT_FSIZE, &previousLimit);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction (SIGXFSZ, &ignore, &previousAction);

        auto limit = previousLimit;
        limit.rlim_cur = bytes;
        isSet = ::setrlimit (RLIMIT_FSIZE, &limit) == 0;
    }

    ~FileSizeLimit()
    {
        ::setrlimit (RLIMIT_FSIZE, &previousLimit);
        ::sigaction (SIGXFSZ, &previousAction, nullptr);
    }

    bool isSet = false;

private:
    struct rlimit previousLimit {};
    struct sigaction previousAction {};
};
