/*
 * Loads a Whisper model and runs transcriptions on it. The factory finds and loads the model file
 * and wraps it in an engine; transcribe() then settles the options and language, splits the
 * samples into chunks, borrows a session and decodes the chunks in order into one result list.
 * Concurrent calls share the model, kernels and pool, while the mutex guards only the list of idle
 * sessions and the text encoder is made once on demand.
 */
#include "engine/WhisperEngine.h"

#include "common/Log.h"
#include "engine/Languages.h"
#include "engine/MelSpectrogram.h"
#include "engine/Transcriber.h"
#include "engine/VocabularyPrompt.h"
#include "speech/VoiceActivity.h"

#include <algorithm>

namespace wordlark::engine {
namespace {

// The language index for the options, or an error for a code we do not know.
Result<std::optional<int>, SpeechEngineError> languageFor(const DecodingOptions& options, const Vocabulary& vocabulary) {
    // An empty optional means that the caller fixed no language.
    if (!options.language || options.language->empty() || *options.language == "auto") return std::optional<int>();
    const auto index = languageIndex(*options.language);
    // This comes before the check for unknown codes, so an English-only model accepts whatever
    // code is given and uses index 0.
    if (!vocabulary.isMultilingual()) return std::optional<int>(0);
    // The code may be in the table and still have no token here: index 99 fails with the 99
    // languages of a 51865 vocabulary but passes with 51866.
    if (!index || *index >= vocabulary.languageCount()) {
        return fail(SpeechEngineError{concat("The speech model does not know the language \"", *options.language, "\".")});
    }
    return std::optional<int>(index);
}

}  // namespace

// Members are initialized in the order of their declaration, so threadChoice_ must stay declared
// before pool_, which reads it. The kernel table is held by reference and must outlive the engine.
WhisperEngine::WhisperEngine(std::shared_ptr<const Model> model, int threads, const KernelTable& kernels)
    : model_(std::move(model)),
      kernels_(kernels),
      threadChoice_(chooseThreadCount(threads, currentCpuTopology())),
      pool_(threadChoice_.threads) {}

// Takes the session returned last, or makes one when none is idle. The lock ends before a new
// session is built, so other calls need not wait for that. Sessions point to pool_, which is
// declared before idleSessions_ and therefore destroyed after it.
std::unique_ptr<InferenceSession> WhisperEngine::borrowSession() {
    {
        std::lock_guard lock(mutex_);
        if (!idleSessions_.empty()) {
            auto session = std::move(idleSessions_.back());
            idleSessions_.pop_back();
            return session;
        }
    }
    return std::make_unique<InferenceSession>(model_, kernels_, &pool_);
}

// Nothing trims this list, so it can grow to the largest number of calls that ran at once.
void WhisperEngine::returnSession(std::unique_ptr<InferenceSession> session) {
    std::lock_guard lock(mutex_);
    idleSessions_.push_back(std::move(session));
}

// call_once makes concurrent first callers wait for the one attempt. A failure is final: encoder_
// stays empty, the log line appears once, and later calls get null.
const BpeEncoder* WhisperEngine::encoder() const {
    std::call_once(encoderOnce_, [this] {
        auto made = BpeEncoder::create(model_->vocabulary());
        if (made) {
            encoder_.emplace(std::move(*made));
        } else {
            logLine("Speech engine: no text encoder for this vocabulary (", made.error(), "); vocabulary prompts are left out");
        }
    });
    return encoder_ ? &*encoder_ : nullptr;
}

DecodingOptions WhisperEngine::withVocabularyPrompt(const DecodingOptions& options) const {
    DecodingOptions out = options;
    out.vocabulary.clear();
    const BpeEncoder* bpe = encoder();
    // Without an encoder the caller's own prompt tokens still stand; only the words are dropped.
    if (!bpe) return out;
    VocabularyPrompt prompt = buildVocabularyPrompt(*bpe, options.vocabulary);
    if (prompt.wordsLeftOut > 0) {
        logLine("Vocabulary prompt: left out the last ", prompt.wordsLeftOut, prompt.wordsLeftOut == 1 ? " word" : " words",
                " of ", prompt.wordsUsed + prompt.wordsLeftOut, " to stay within ", kMaxVocabularyPromptTokens, " tokens");
    }
    // The vocabulary goes first and the caller's tokens follow. The token limit was applied to the
    // vocabulary part alone.
    prompt.tokens.insert(prompt.tokens.end(), options.promptTokens.begin(), options.promptTokens.end());
    out.promptTokens = std::move(prompt.tokens);
    return out;
}

Result<std::vector<TranscriptionResult>, SpeechEngineError> WhisperEngine::transcribe(
    const std::vector<float>& samples, const DecodingOptions& givenOptions, const TranscribeControls& controls) {
    const DecodingOptions options = givenOptions.vocabulary.empty() ? givenOptions : withVocabularyPrompt(givenOptions);
    auto language = languageFor(options, model_->vocabulary());
    // Failing here, before a session is borrowed, leaves nothing to give back.
    if (!language) return fail(language.error());

    std::vector<AudioChunk> chunks;
    if (options.chunkingStrategy == ChunkingStrategy::voiceActivity) {
        chunks = chunkByVoiceActivity(samples);
    } else if (!samples.empty()) {
        chunks.push_back({0, samples.size()});
    }

    auto session = borrowSession();
    Transcriber transcriber(*session, model_->vocabulary(), options, *language);

    // Progress counts the windows done and estimates the rest: the windows
    // left in this chunk and those of the chunks after it.
    auto chunkWindows = [&](const AudioChunk& c) { return transcriber.windowsLeft(0, int((c.end - c.begin) / kHopLength)); };
    int windowsDone = 0;
    int windowsAfter = 0;
    for (const AudioChunk& c : chunks) windowsAfter += chunkWindows(c);
    std::vector<TranscriptionResult> results;
    bool finished = true;
    for (const AudioChunk& chunk : chunks) {
        // Taken off before the chunk runs, so windowsAfter covers only later chunks. With chunks
        // of 3 and 2 windows it drops from 5 to 2, and the first report, with 2 windows left in
        // the chunk, is 1 of 1 + 2 + 2 = 5.
        windowsAfter -= chunkWindows(chunk);
        const std::span<const float> audio(samples.data() + chunk.begin, chunk.end - chunk.begin);
        const LogMel mel = computeLogMel(audio, model_->melFilters(), model_->hparams().nMels, &pool_);
        // A null cancelled pointer means the call cannot be cancelled.
        auto shouldContinue = [&] { return !(controls.cancelled && controls.cancelled->load()); };
        auto windowDone = [&](int nextSeek, int contentFrames) {
            ++windowsDone;
            const int left = transcriber.windowsLeft(nextSeek, contentFrames);
            if (controls.onProgress) controls.onProgress({windowsDone, windowsDone + left + windowsAfter});
        };
        // The mel frames count from the chunk's start, so its offset in seconds goes along: a
        // chunk beginning at sample 2 * kSampleRate passes 2.0.
        if (!transcriber.run(mel, double(chunk.begin) / kSampleRate, results, shouldContinue, windowDone)) {
            finished = false;
            break;
        }
    }
    // Reached after a cancelled run as well, so the session is reused either way. Results gathered
    // before the cancellation are discarded.
    returnSession(std::move(session));
    if (!finished) return fail(SpeechEngineError::cancelled("cancelled"));
    return results;
}

Result<std::filesystem::path, std::string> findModelFile(const std::filesystem::path& folderOrFile) {
    std::error_code error;
    // A path to a file is taken whatever its name; the ggml-*.bin pattern applies only inside a
    // folder. The error_code overloads report a failed query as false instead of throwing.
    if (std::filesystem::is_regular_file(folderOrFile, error)) return folderOrFile;
    if (!std::filesystem::is_directory(folderOrFile, error)) {
        return fail(concat("no model at ", folderOrFile.string()));
    }
    std::vector<std::filesystem::path> candidates;
    for (const auto& entry : std::filesystem::directory_iterator(folderOrFile, error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("ggml-") && name.ends_with(".bin") && entry.is_regular_file(error)) {
            candidates.push_back(entry.path());
        }
    }
    if (candidates.empty()) return fail(concat("no ggml-*.bin model file in ", folderOrFile.string()));
    // Directory order is unspecified, so sorting makes the choice repeatable: ggml-base.bin is
    // picked before ggml-small.bin.
    std::sort(candidates.begin(), candidates.end());
    return candidates.front();
}

Result<std::shared_ptr<SpeechEngine>, SpeechEngineError> WhisperEngineFactory::create(
    const SpeechEngineConfiguration& configuration) {
    auto file = findModelFile(configuration.modelFolder);
    if (!file) return fail(SpeechEngineError{concat("Could not load the speech model: ", file.error(), ".")});
    auto model = Model::loadFile(*file);
    if (!model) {
        return fail(SpeechEngineError{
            concat("Could not load the speech model ", file->filename().string(), ": ", model.error(), ".")});
    }
    // The kernels are left to the constructor's default, activeKernels().
    auto engine = std::make_shared<WhisperEngine>(std::move(*model), configuration.threads);
    if (configuration.verbose) {
        logLine("Speech engine: ", file->string(), " (", engine->model().describe(), "), ",
                activeKernelChoice().description, ", ", engine->threadChoice().describe());
    }
    return std::shared_ptr<SpeechEngine>(std::move(engine));
}

}  // namespace wordlark::engine
