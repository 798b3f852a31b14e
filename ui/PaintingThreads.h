#pragma once

// Qt paints large areas in pieces on the threads of its global pool and waits for the pieces. Where the
// system refuses a new thread (the user's limit of processes reached), the piece given to it never runs
// and the window waits for it for ever. So the pool's threads are started once, at start-up, and kept:
// painting then never needs a new one.

struct PaintingThreads {
    int started = 0; // none: the window could not be painted
    // Threads the system refused. The pool still counts them, and would wait for them at exit for ever.
    int refused = 0;
};

// Starts the pool's threads and keeps them; the pool then starts no others.
PaintingThreads keepPaintingThreads();
