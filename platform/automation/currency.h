// Currency: the automation money type, a 64-bit integer scaled by 10,000.
//
// Example:
//   Currency::Parse("-12.3456")->Scaled;   // -123456
//   Currency{12500}.ToString();            // "1.25"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace glimmeter::automation {

// Four decimals, exactly.
struct Currency {
  std::int64_t Scaled = 0;
  friend bool operator==(Currency, Currency) = default;
  // Reads "-12.3456"; more than four decimals or a value out of range fail.
  static std::optional<Currency> Parse(std::string_view text);
  // The shortest exact text: "-12.3456", "1.25", "7".
  std::string ToString() const;
};

}  // namespace glimmeter::automation
