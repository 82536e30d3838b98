#pragma once
// Esc pressed in one of our own windows while a dictation records: the key
// listener does not see keys that go to our own windows' focus chain on
// every backend, so the application filters them here too. The handler
// answers whether it used the key; a used key goes no further.
//
// Thread safety: GUI thread only.

#include <QObject>

#include <cstdint>
#include <functional>

namespace wordlark {

class EscapeKeyFilter final : public QObject {
public:
    // `handler` gets the designed key code of Esc (53).
    explicit EscapeKeyFilter(std::function<bool(std::uint16_t keyCode)> handler, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<bool(std::uint16_t)> handler_;
};

}  // namespace wordlark
