#pragma once
// The core speaks the shared base library's words (Result, Error, TRY, Fd, UTF-8, hex,
// clock) as its own.

#include "base/clock.hpp"
#include "base/fd.hpp"
#include "base/hex.hpp"
#include "base/result.hpp"
#include "base/utf8.hpp"

namespace kestrin_core {
using namespace ::base;
} // namespace kestrin_core
