#pragma once

// The arguments of the X server a test starts for a program of its own (xvfb-run's
// --server-args): a screen wider than the editor, and no reset when the last client leaves.
// A reset ends every client then connected, one that has only just connected included: its
// connection fails, or its first write into it ends it with SIGPIPE.
inline constexpr const char* ownXServerArguments = "-screen 0 1920x1080x24 -noreset";
