#pragma once
// Broken invariants: a programming error, never bad input. The program stops with a message
// that names the place, so the fault is found where it happened rather than where it shows.

namespace base {

[[noreturn]] void fail_invariant(const char* what, const char* file, int line);

} // namespace base

#define KESTRIN_ASSERT(cond, what) ((cond) ? (void)0 : ::base::fail_invariant(what, __FILE__, __LINE__))

// Stops the program with `what` (built at the place, e.g. naming the values at fault).
#define KESTRIN_FAIL(what) ::base::fail_invariant(what, __FILE__, __LINE__)
