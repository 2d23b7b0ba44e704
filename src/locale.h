// The product title by locale, and the boot language handed to the page.
#pragma once

#include <string>
#include <string_view>

namespace kavro {

inline constexpr std::string_view kTitleEnglish = "Kavro Quillet";
inline constexpr std::string_view kTitlePersian = "کاورو کوئیلت";

// Persian or English, from LC_ALL, LC_MESSAGES, LANG and LANGUAGE.
std::string product_title_for_locale();

// The lower-cased two-letter language of the first of LC_ALL, LC_MESSAGES,
// LANG that gives one, or an empty text.
std::string boot_language();

}  // namespace kavro
