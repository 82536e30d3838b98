#pragma once
// An in-memory pasteboard with several items, like the platform's general
// pasteboard. Keeps the order of items and of each item's types. With a
// trace, clearing and setting a text are written into it
// ("pasteboard.clear", "pasteboard <text>").

#include "platform/Pasteboard.h"

#include <ostream>
#include <string>
#include <vector>

namespace wordlark {
// Readable test failures: an item as {type: size bytes, ...}.
void PrintTo(const PasteboardItem& item, std::ostream* out);
}  // namespace wordlark

namespace wordlark::testing {

class FakePasteboard final : public Pasteboard {
public:
    FakePasteboard() = default;
    explicit FakePasteboard(std::vector<std::string>& trace) : trace_(&trace) {}

    std::int64_t changeCount() const override { return changeCount_; }
    std::vector<std::string> types() const override;
    std::vector<PasteboardItem> items() const override {
        ++itemsReads;
        return contents;
    }
    // Answers at once, unless `deferReads` is set: then the read waits until
    // the test calls answerReads() (an owner that is slow or hangs).
    void readItems(ItemsCompletion completion) override;
    void answerReads(std::optional<std::vector<PasteboardItem>> answer);
    std::optional<std::string> string() const override;

    void clearContents() override;
    void setString(const std::string& text) override;
    void writeItems(const std::vector<PasteboardItem>& items) override;
    // Observes reads only when `reportsReads` is set.
    bool watchReads(std::function<void()> onRead) override;

    // Another application reads the content (a paste being served): the
    // watch is told when the content is still the text it watches.
    void readByAnotherApplication();

    std::vector<PasteboardItem> contents;
    bool reportsReads = false;
    bool deferReads = false;
    // The desktop refuses clearContents and setString (the content stays as
    // it was), as a compositor does for a program without keyboard focus.
    bool refusesText = false;
    // Reads made through items(), which block the caller while the owner
    // answers.
    mutable int itemsReads = 0;

private:
    std::vector<std::string>* trace_ = nullptr;
    std::int64_t changeCount_ = 0;
    std::function<void()> onRead_;
    std::vector<ItemsCompletion> deferred_;
    std::int64_t watchedChangeCount_ = -1;
};

// An item from (type, text) pairs, for short fixtures.
PasteboardItem pasteboardItem(std::initializer_list<std::pair<std::string, std::string>> representations);

}  // namespace wordlark::testing
