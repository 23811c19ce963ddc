// Decimal number readers of edit-box text: strict for data exchange, lenient as atoi/atof.
// Neither knows hexadecimal, "inf" or "nan", and neither depends on the locale.
#pragma once

#include <optional>
#include <string_view>

class QString;

namespace ui {

// The whole text (blanks around it allowed) must be one finite decimal value in range.
std::optional<int> ReadIntStrict(std::string_view text);
std::optional<double> ReadDoubleStrict(std::string_view text);

// The longest decimal prefix after leading blanks, 0 when there is none; ints saturate.
int ReadIntLenient(std::string_view text);
double ReadDoubleLenient(std::string_view text);
// The same of a widget's text.
int LenientInt(const QString& text);
double LenientDouble(const QString& text);

}  // namespace ui
