#pragma once
// Reads SubRip (.srt) and WebVTT (.vtt) subtitles back strictly, so tests
// can check that what was written is well-formed.

#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace wordlark::testing {

struct SubtitleCue {
    double start = 0;
    double end = 0;
    std::string text;
};

// The cues of `subtitles`, or none when anything is malformed: a missing
// WEBVTT header, a SubRip number out of sequence, a bad time line, a cue
// without text or a missing blank line after a cue.
inline std::optional<std::vector<SubtitleCue>> parseSubtitleCues(const std::string& subtitles, bool webVtt) {
    const std::regex timeLine(webVtt ? R"((\d\d):(\d\d):(\d\d)\.(\d\d\d) --> (\d\d):(\d\d):(\d\d)\.(\d\d\d))"
                                     : R"((\d\d):(\d\d):(\d\d),(\d\d\d) --> (\d\d):(\d\d):(\d\d),(\d\d\d))");
    std::istringstream in(subtitles);
    std::string line;
    if (webVtt && (!std::getline(in, line) || line != "WEBVTT" || !std::getline(in, line) || !line.empty())) {
        return std::nullopt;
    }
    std::vector<SubtitleCue> cues;
    while (std::getline(in, line)) {
        if (!webVtt) {
            if (line != std::to_string(cues.size() + 1) || !std::getline(in, line)) return std::nullopt;
        }
        std::smatch m;
        if (!std::regex_match(line, m, timeLine)) return std::nullopt;
        auto seconds = [&](int first) {
            return std::stoi(m[first]) * 3600.0 + std::stoi(m[first + 1]) * 60.0 + std::stoi(m[first + 2]) +
                   std::stoi(m[first + 3]) / 1000.0;
        };
        SubtitleCue cue{seconds(1), seconds(5), {}};
        while (std::getline(in, line) && !line.empty()) cue.text += (cue.text.empty() ? "" : "\n") + line;
        if (cue.text.empty() || !line.empty()) return std::nullopt;
        cues.push_back(std::move(cue));
    }
    return cues;
}

}  // namespace wordlark::testing
