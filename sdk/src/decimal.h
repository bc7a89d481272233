#pragma once
// Strict decimal parsing of signed 64-bit integers from peer-supplied text:
// an optional sign ("+" or "-") and digits, nothing else.
#include <charconv>
#include <cstdint>
#include <expected>
#include <string_view>
#include <system_error>

namespace sdk::detail {

// The value, or std::errc::invalid_argument (not a decimal integer) or
// std::errc::result_out_of_range (one that does not fit), as from_chars says.
inline std::expected<std::int64_t, std::errc> ParseDecimalInt64(std::string_view v) {
  if (!v.empty() && v.front() == '+') {
    v.remove_prefix(1);
    if (!v.empty() && v.front() == '-') return std::unexpected(std::errc::invalid_argument);  // "+-1"
  }
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
  if (ec == std::errc::result_out_of_range) return std::unexpected(std::errc::result_out_of_range);
  if (v.empty() || ec != std::errc{} || end != v.data() + v.size()) return std::unexpected(std::errc::invalid_argument);
  return value;
}

}  // namespace sdk::detail
