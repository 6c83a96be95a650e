#pragma once

// How the process's heap is shared between threads, set once at the start of `main`.
namespace quorb::HeapPolicy {

// Every thread allocates from one heap. Left to itself, the C library gives threads that meet
// a busy heap heaps of their own, and what they free stays in theirs: the big passing buffers
// of a long message (its reply, the decoded text, made on workers) are freed but held, heap by
// heap, tens of megabytes the process keeps and no trim returns. From one heap, freed memory
// serves the next allocation of any thread and trimming returns it. Call before any other
// thread starts.
void apply();

} // namespace quorb::HeapPolicy
