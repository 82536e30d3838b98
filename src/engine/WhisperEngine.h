#pragma once
// Our Whisper speech engine behind the SpeechEngine interface: a loaded
// Model, the kernels chosen for this processor and a small thread pool.
// transcribe() computes the log-mel spectrogram, cuts long audio into
// voice-activity chunks when asked, and decodes each chunk window by window
// (Transcriber.h), reporting progress after every window.
//
// Thread safety: transcribe() may run on several threads at once; each call
// borrows a decoding session of its own (kept for reuse) and all calls share
// the model and the pool.
//
// Decoding options this engine does not implement: wordTimestamps,
// clipTimestamps, maxWindowSeek and concurrentWorkerCount are ignored;
// windowClipTime too (a last window is decoded down to 0.1 s of audio; the
// speech service pads short clips by it);
// usePrefillPrompt and usePrefillCache are always on in effect (the prompt is
// decoded in one step and reused by every fallback attempt); result and
// segment texts never contain special tokens, whatever skipSpecialTokens says.
// The vocabulary option becomes prompt tokens (VocabularyPrompt.h) ahead of
// the given ones.

#include "engine/BpeEncoder.h"
#include "engine/InferenceSession.h"
#include "engine/Kernels.h"
#include "engine/Model.h"
#include "engine/ThreadCount.h"
#include "engine/ThreadPool.h"
#include "speech/SpeechEngine.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace wordlark::engine {

class WhisperEngine final : public SpeechEngine {
public:
    // `threads` ≤ 0: one per physical core the process may run on; more than
    // the CPUs it may run on are not started (ThreadCount.h).
    WhisperEngine(std::shared_ptr<const Model> model, int threads, const KernelTable& kernels = activeKernels());

    Result<std::vector<TranscriptionResult>, SpeechEngineError> transcribe(
        const std::vector<float>& samples, const DecodingOptions& options,
        const TranscribeControls& controls = {}) override;

    const Model& model() const { return *model_; }
    // The text encoder of the model's vocabulary, made on first use; none
    // when it cannot be made (then vocabulary prompts are left out).
    const BpeEncoder* encoder() const;
    int threads() const { return pool_.size(); }
    // How the thread count was chosen, for the log.
    const ThreadCountChoice& threadChoice() const { return threadChoice_; }

private:
    std::unique_ptr<InferenceSession> borrowSession();
    // `options` with its vocabulary encoded into the prompt tokens.
    DecodingOptions withVocabularyPrompt(const DecodingOptions& options) const;
    void returnSession(std::unique_ptr<InferenceSession> session);

    std::shared_ptr<const Model> model_;
    const KernelTable& kernels_;
    ThreadCountChoice threadChoice_;
    ThreadPool pool_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<InferenceSession>> idleSessions_;
    mutable std::once_flag encoderOnce_;
    mutable std::optional<BpeEncoder> encoder_;
};

class WhisperEngineFactory final : public SpeechEngineFactory {
public:
    Result<std::shared_ptr<SpeechEngine>, SpeechEngineError> create(
        const SpeechEngineConfiguration& configuration) override;
};

// The model file for a configured model path: the path itself when it is a
// file, else the ggml-*.bin file in that folder (the first by name when
// there are several).
Result<std::filesystem::path, std::string> findModelFile(const std::filesystem::path& folderOrFile);

}  // namespace wordlark::engine
