#include "presentation/AboutTexts.h"

#include "common/Texts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace wordlark {

namespace {

// Replaces "%1", "%2"… in a localized template with the given integers.
std::string formatIntegers(std::string_view text, std::initializer_list<std::int64_t> values) {
    std::string out = localizedText(text);
    int index = 1;
    for (auto value : values) {
        std::string placeholder(1, '%');
        placeholder += std::to_string(index++);
        if (auto at = out.find(placeholder); at != std::string::npos) {
            out.replace(at, placeholder.size(), std::to_string(value));
        }
    }
    return out;
}

std::string_view orUnknown(std::optional<std::string_view> value) {
    return value && !value->empty() ? *value : std::string_view("?");
}

}  // namespace

std::string aboutVersionText(std::optional<std::string_view> version, std::optional<std::string_view> buildNumber) {
    std::string out = localizedText("Version ");
    out += orUnknown(version);
    out += " (";
    out += orUnknown(buildNumber);
    out += ")";
    return out;
}

std::string aboutVersionTextOfThisBuild() {
#ifdef WORDLARK_VERSION
    std::optional<std::string_view> version = WORDLARK_VERSION;
#else
    std::optional<std::string_view> version;
#endif
#ifdef WORDLARK_BUILD_NUMBER
    std::optional<std::string_view> build = WORDLARK_BUILD_NUMBER;
#else
    std::optional<std::string_view> build;
#endif
    return aboutVersionText(version, build);
}

std::string aboutStatisticsText(double totalSeconds) {
    // A corrupted preference must not print nonsense (or overflow): clamp
    // to 0 … about 31,700 years.
    constexpr double kLargest = 1e12;
    double clamped = std::isfinite(totalSeconds) ? std::clamp(totalSeconds, 0.0, kLargest) : 0.0;
    auto s = static_cast<std::int64_t>(std::llround(clamped));
    if (s < 60) return formatIntegers("You've transcribed %1 sec of speech.", {s});
    if (s < 3600) return formatIntegers("You've transcribed %1 min of speech.", {s / 60});
    return formatIntegers("You've transcribed %1 hr %2 min of speech.", {s / 3600, (s % 3600) / 60});
}

std::string aboutTaglineText() {
    return localizedText("Hold a key, speak, and your words appear.") + "\n" +
           localizedText("No accounts. No subscriptions. No telemetry.") + "\n" +
           localizedText("100% on-device transcriptions.");
}

std::string aboutCreditsText(std::string_view licence) {
    std::string licenceLine = localizedText("Released under the %1.");
    if (auto at = licenceLine.find("%1"); at != std::string::npos) licenceLine.replace(at, 2, licence);
    return licenceLine + "\n" +
           localizedText("Speech model: Whisper small by OpenAI (MIT License), in the ggml format of the public "
                         "model hub.") +
           "\n" + localizedText("Built with Qt, FFmpeg, ICU, libcurl, PulseAudio and nlohmann/json.");
}

std::string aboutCreditsTextOfThisBuild() {
#ifdef WORDLARK_LICENSE
    return aboutCreditsText(WORDLARK_LICENSE);
#else
    return aboutCreditsText("MIT License");
#endif
}

}  // namespace wordlark
