#pragma once

// Past its memory bound an allocation of the reader fails, and the reading ends right there: the
// reason goes to standard error and the reader exits with status 1. Nothing later (an abort, an
// errno written over since) decides it. See NoMemory.cpp for the ways it allocates.
namespace quorb::lecture::NoMemory {

inline constexpr char reason[] =
    "quorb-pdf-text: not a readable PDF: reading it needs more than 512 MiB\n";

// Ends the reader with the reason. Async-signal-safe: it may be called with the heap's lock held.
[[noreturn]] void stop();

// Makes a failed operator new stop the reader (the other ways stop it from the start).
void watchNew();

} // namespace quorb::lecture::NoMemory
