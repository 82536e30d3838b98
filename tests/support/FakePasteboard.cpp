#include "support/FakePasteboard.h"

#include <algorithm>
#include <utility>

namespace wordlark {
void PrintTo(const PasteboardItem& item, std::ostream* out) {
    *out << "{";
    for (std::size_t i = 0; i < item.representations.size(); ++i) {
        *out << (i ? ", " : "") << item.representations[i].type << ": " << item.representations[i].data.size()
             << " bytes";
    }
    *out << "}";
}
}  // namespace wordlark

namespace wordlark::testing {

namespace {
constexpr const char* kPlainText = "text/plain";
}

std::vector<std::string> FakePasteboard::types() const {
    std::vector<std::string> out;
    for (const auto& item : contents) {
        for (const auto& r : item.representations) {
            if (std::find(out.begin(), out.end(), r.type) == out.end()) out.push_back(r.type);
        }
    }
    return out;
}

std::optional<std::string> FakePasteboard::string() const {
    for (const auto& item : contents) {
        for (const auto& r : item.representations) {
            if (r.type == kPlainText) return std::string(r.data.begin(), r.data.end());
        }
    }
    return std::nullopt;
}

void FakePasteboard::clearContents() {
    if (refusesText) return;
    if (trace_) trace_->push_back("pasteboard.clear");
    contents.clear();
    ++changeCount_;
}

void FakePasteboard::setString(const std::string& text) {
    if (refusesText) {
        if (trace_) trace_->push_back("pasteboard refused " + text);
        return;
    }
    if (trace_) trace_->push_back("pasteboard " + text);
    contents.push_back(pasteboardItem({{kPlainText, text}}));
    ++changeCount_;
}

void FakePasteboard::writeItems(const std::vector<PasteboardItem>& items) {
    contents.insert(contents.end(), items.begin(), items.end());
    ++changeCount_;
}

bool FakePasteboard::watchReads(std::function<void()> onRead) {
    if (!reportsReads) return false;
    onRead_ = std::move(onRead);
    watchedChangeCount_ = changeCount_;
    return true;
}

void FakePasteboard::readItems(ItemsCompletion completion) {
    if (!deferReads) {
        completion(contents);
        return;
    }
    deferred_.push_back(std::move(completion));
}

void FakePasteboard::answerReads(std::optional<std::vector<PasteboardItem>> answer) {
    auto waiting = std::exchange(deferred_, {});
    for (auto& completion : waiting) completion(answer);
}

void FakePasteboard::readByAnotherApplication() {
    if (!onRead_ || changeCount_ != watchedChangeCount_) return;
    auto onRead = onRead_;  // the callback may replace the watch
    onRead();
}

PasteboardItem pasteboardItem(std::initializer_list<std::pair<std::string, std::string>> representations) {
    PasteboardItem item;
    for (const auto& [type, text] : representations) {
        item.representations.push_back({type, std::vector<std::uint8_t>(text.begin(), text.end())});
    }
    return item;
}

}  // namespace wordlark::testing
