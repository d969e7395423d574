#pragma once

#include <cstddef>

namespace orv {

// The value of a number token's text (zero-terminated, length characters), as
// scanning it with "%lf" gives it, bit for bit: the longest leading part that
// is a number counts, rounded in the rounding mode in force. Plain decimal
// numbers, the tokenizer's, are converted here, mostly without the scan's
// cost; any other text goes to the scan. A text with no leading number gives
// false and leaves the value alone, as the scan does.
bool number_value(const char* text, std::size_t length, double& value);

} // namespace orv
