#pragma once
// The texts of the About window that depend on data: the version line and
// the statistics of transcribed speech.

#include <optional>
#include <string>
#include <string_view>

namespace wordlark {

// "Version 1.4 (27)"; a missing or empty part reads "?".
std::string aboutVersionText(std::optional<std::string_view> version, std::optional<std::string_view> buildNumber);

// The version text of this build (WORDLARK_VERSION, WORDLARK_BUILD_NUMBER).
std::string aboutVersionTextOfThisBuild();

// "You've transcribed … of speech." for `totalSeconds`, rounded to the
// nearest whole second (halves away from zero): seconds below a minute,
// minutes below an hour, then hours and minutes. A value that is not a
// finite number of seconds, or is negative, counts as 0.
std::string aboutStatisticsText(double totalSeconds);

// The slogan and the two promises, one per line.
std::string aboutTaglineText();

// The licence of `licence` name, the speech model's origin and licence, and
// the libraries the application is built with, one per line.
std::string aboutCreditsText(std::string_view licence);

// The credits of this build (its licence is WORDLARK_LICENSE).
std::string aboutCreditsTextOfThisBuild();

}  // namespace wordlark
