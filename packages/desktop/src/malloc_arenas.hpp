#pragma once
// How many malloc arenas the program's threads share. glibc gives each thread
// that allocates while another holds an arena one of its own, up to eight per
// core: the program's pool threads, GTK's and WebKit's made some forty. Each
// arena keeps what its thread freed for that thread's next allocations, so in
// a long race every arena grew to the most its thread had ever held at once
// (the chat requests grow with the conversation), and the program's resident
// size grew with the race while what it held stayed flat. With one arena for
// the main thread and one that every other thread shares, what one thread
// frees serves the next request of any.

namespace desktop {

inline constexpr int malloc_arena_limit = 2;

// To be called before the program starts its threads: an arena, once made,
// stays for the life of the process.
void share_malloc_arenas();

} // namespace desktop
