// Cell texts of table pages. A page shows decoded values rather than the server's text:
// bytea as its raw bytes taken as text, double precision in fixed-point form with six decimals,
// text-like values (text, varchar, uuid, jsonb, numeric, ...) unchanged, and other values
// in the generic value text (booleans true/false, date-times "2024-01-02 03:04:05 +0000 UTC",
// shortest reals). Values the generic text has no form for keep the server's text.
//
// Stateless functions; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace talu::pg {

// The page cell of one non-NULL value in the server's text form.
std::string PageCell(uint32_t typeOid, std::string_view serverText);

// Fixed-point form with six decimals ("3.140000"); "NaN", "+Inf" and "-Inf" for the special
// values.
std::string SixDecimals(double value);

}  // namespace talu::pg
