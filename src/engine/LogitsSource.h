#pragma once
// What the decoding logic needs of a model: encode a 30-second window of the
// log-mel spectrogram, then extend a token sequence and read the scores
// (logits) of the next token. The model-backed source is InferenceSession;
// tests script one.
//
// A source is used by one thread at a time.

#include "engine/MelSpectrogram.h"

#include <span>

namespace wordlark::engine {

class LogitsSource {
public:
    virtual ~LogitsSource() = default;

    virtual int vocabularySize() const = 0;
    // Longest token sequence the decoder takes.
    virtual int contextLength() const = 0;

    // Encodes frames [startFrame, startFrame + 3000) of `mel` and starts an
    // empty token sequence for that window.
    virtual void encode(const LogMel& mel, int startFrame) = 0;
    // Keeps the first `length` tokens of the sequence (their cached state is reused).
    virtual void truncate(int length) = 0;
    virtual int length() const = 0;
    // Appends `tokens`; for each entry i of `outputs` (an index into `tokens`)
    // writes the logits that follow tokens[outputs[i]] to
    // logits[i · vocabularySize() …].
    virtual void decode(std::span<const int> tokens, std::span<const int> outputs, float* logits) = 0;
};

}  // namespace wordlark::engine
