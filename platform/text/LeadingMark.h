#pragma once

#include <string_view>

namespace pelora::text {

// `s` without the pictographic mark it opens with ("✅ ", "📋 ", "⏭ ", "⚠️ ", "✓ ") and the
// blanks after it, for a text drawn beside an icon that already is that mark. A text that
// opens otherwise, or that is the mark alone, comes back whole.
std::string_view withoutLeadingMark(std::string_view s);

}  // namespace pelora::text
