#pragma once
// How far the pages' JavaScript heap may grow past what is alive in it before
// JavaScriptCore collects it whole. On a machine with 16 GB or more it lets
// the heap grow to about four times what outlived the last full collection,
// and the old generation to several times that before the next one: a page
// that changes its state all race long (the Live tab, the chat) kept the
// garbage that outlived young collections, with the nodes and buffers it
// holds, for the first hour and more (more than a megabyte a minute). These
// are the engine's own settings for its web processes, which inherit the
// program's environment: the heap may grow to 1.75 times what is alive, from
// 8 MB up. A value the environment already has is kept.

namespace desktop {

struct PageHeapSetting {
    const char* variable;
    const char* value;
};

inline constexpr PageHeapSetting page_heap_settings[] = {
    {"JSC_heapGrowthMaxIncrease", "0.75"},
    {"JSC_largeHeapSize", "8388608"},
};

// Sets them in this process's environment: to be called before the first web
// process starts and before other threads run.
void set_page_heap_growth();

} // namespace desktop
