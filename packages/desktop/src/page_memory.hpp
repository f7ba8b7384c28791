#pragma once
// The engine settings that bound what the pages' web processes hold over a
// long race. They are JavaScriptCore's own settings, which the web processes
// read from the program's environment; a value the environment already has is
// kept.
//
// Heap growth. On a machine with 16 GB or more JavaScriptCore lets the heap
// grow to about four times what outlived the last full collection, and the old
// generation to several times that before the next one: a page that changes
// its state all race long (the Live tab, the chat) kept the garbage that
// outlived young collections, with the nodes and buffers it holds, for the
// first hour and more (more than a megabyte a minute). Here the heap may grow
// to 1.75 times what is alive, from 8 MB up.
//
// Compilers. The engine's optimising tiers (DFG and FTL) compile the code a
// page runs most, and what they compiled, with what a compile worked in, stays
// with the process: in an hour's race with the coach at work and the driver
// asking, the main page's process was some 25 MiB larger with them from the
// first minutes to the last, for no less CPU (the page's work is drawing and
// bookkeeping at 2 Hz, which the baseline tiers run as fast). So the pages run
// without the optimising tiers.

namespace desktop {

struct PageEngineSetting {
    const char* variable;
    const char* value;
};

inline constexpr PageEngineSetting page_memory_settings[] = {
    {"JSC_heapGrowthMaxIncrease", "0.75"},
    {"JSC_largeHeapSize", "8388608"},
    {"JSC_useDFGJIT", "false"},
};

// Sets them in this process's environment: to be called before the first web
// process starts and before other threads run.
void set_page_memory_settings();

} // namespace desktop
