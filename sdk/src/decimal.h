#pragma once
// Strict decimal parsing of signed 64-bit integers from peer-supplied text:
// an optional sign ("+" or "-") and digits, nothing else.
#include <charconv>
#include <cstdint>
#include <string_view>
#include <variant>

namespace sdk::detail {

enum class DecimalError { InvalidSyntax, OutOfRange };

inline std::variant<std::int64_t, DecimalError> ParseDecimalInt64(std::string_view v) {
  if (!v.empty() && v.front() == '+') {
    v.remove_prefix(1);
    if (!v.empty() && v.front() == '-') return DecimalError::InvalidSyntax;  // "+-1"
  }
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
  if (ec == std::errc::result_out_of_range) return DecimalError::OutOfRange;
  if (v.empty() || ec != std::errc{} || end != v.data() + v.size()) return DecimalError::InvalidSyntax;
  return value;
}

}  // namespace sdk::detail
