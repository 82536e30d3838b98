#include "speech/TranscriptFormats.h"

#include "speech/WhisperService.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace wordlark {
namespace {

// "01:02:03,456" (SubRip) or "01:02:03.456" (WebVTT).
std::string clockTime(double seconds, char decimalMark) {
    const long long millis = std::llround(std::max(0.0, seconds) * 1000.0);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld%c%03lld", millis / 3600000, millis / 60000 % 60,
                  millis / 1000 % 60, decimalMark, millis % 1000);
    return buffer;
}

// A cue's text on one line: a blank line would end the cue, and WebVTT
// reserves "-->".
std::string cueText(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    for (auto at = text.find("-->"); at != std::string::npos; at = text.find("-->", at)) text.replace(at, 3, "->");
    return text;
}

std::string cues(const std::vector<TranscriptionSegment>& segments, bool webVtt) {
    std::string out = webVtt ? "WEBVTT\n\n" : "";
    const char mark = webVtt ? '.' : ',';
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const auto& s = segments[i];
        if (!webVtt) out += std::to_string(i + 1) + "\n";
        out += clockTime(s.start, mark) + " --> " + clockTime(s.end, mark) + "\n" + cueText(s.text) + "\n\n";
    }
    return out;
}

std::string json(const std::string& text, const std::vector<TranscriptionSegment>& segments) {
    auto rounded = [](double v, double perUnit) { return std::round(v * perUnit) / perUnit; };
    nlohmann::ordered_json out;
    out["text"] = text;
    out["segments"] = nlohmann::ordered_json::array();
    for (const auto& s : segments) {
        nlohmann::ordered_json segment;
        segment["start"] = rounded(s.start, 1000);
        segment["end"] = rounded(s.end, 1000);
        segment["text"] = s.text;
        segment["tokens"] = nlohmann::ordered_json::array();
        for (std::size_t i = 0; i < s.tokens.size(); ++i) {
            const double p = i < s.tokenProbabilities.size() ? s.tokenProbabilities[i] : 0.0;
            segment["tokens"].push_back({{"id", s.tokens[i]}, {"probability", rounded(p, 10000)}});
        }
        out["segments"].push_back(std::move(segment));
    }
    return out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace

std::optional<TranscriptFormat> transcriptFormatNamed(std::string_view name) {
    for (auto format : {TranscriptFormat::txt, TranscriptFormat::srt, TranscriptFormat::vtt, TranscriptFormat::json}) {
        if (transcriptFormatName(format) == name) return format;
    }
    return std::nullopt;
}

std::string_view transcriptFormatName(TranscriptFormat format) {
    switch (format) {
        case TranscriptFormat::txt: return "txt";
        case TranscriptFormat::srt: return "srt";
        case TranscriptFormat::vtt: return "vtt";
        case TranscriptFormat::json: return "json";
    }
    return "txt";
}

std::vector<TranscriptionSegment> fileSegments(const std::vector<TranscriptionResult>& results,
                                               double leadingSilence, double duration) {
    std::vector<TranscriptionSegment> segments;
    double previousEnd = 0;
    for (const auto& result : results) {
        for (const auto& engineSegment : result.segments) {
            TranscriptionSegment s = engineSegment;
            s.text = withoutMarkers(std::move(s.text));
            if (s.text.empty()) continue;
            s.start = std::clamp(s.start - leadingSilence, previousEnd, std::max(previousEnd, duration));
            s.end = std::clamp(s.end - leadingSilence, s.start, std::max(s.start, duration));
            previousEnd = s.end;
            segments.push_back(std::move(s));
        }
    }
    return segments;
}

std::string formatTranscript(TranscriptFormat format, const std::string& text,
                             const std::vector<TranscriptionSegment>& segments) {
    switch (format) {
        case TranscriptFormat::txt: return text + "\n";
        case TranscriptFormat::srt: return cues(segments, false);
        case TranscriptFormat::vtt: return cues(segments, true);
        case TranscriptFormat::json: return json(text, segments);
    }
    return text;
}

}  // namespace wordlark
