#include "asr/wzEASRIOSVA.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "asr/EASREngine.h"
#include "asr/MemPool.h"
#include "asr/ModelCheck.h"
#include "asr/ReportError.h"

namespace easr {

EASREngine& TheEngine() {
    static EASREngine* const engine = new EASREngine;
    return *engine;
}

namespace {

void Log(const char* text) { EasrLog(text); }

// The networks' statistics lines are debug lines of the log too.
void NetworkLog(EASREngine& e) {
    e.net.statOut = e.gbgNet.statOut = nullptr;
    e.net.statToLog = e.gbgNet.statToLog = e.logLevel != 0;
}

template <typename... A>
void Logf(const char* fmt, A... args) {
    if (!LogLevel()) return;
    char line[1024 + 128];  // room for a decoded sentence's whole text (1,024 bytes)
    std::snprintf(line, sizeof line, fmt, args...);
    EasrLog(line);
}

// The model id of the shared files (dictionary, acoustic model, state map)
// into e: the one most of those that carry one carry (the earlier file's on
// a tie). False, naming it, when a file carries another.
bool AgreeOnModelId(EASREngine& e, const std::vector<const char*>& paths) {
    e.hasModelId = false;
    std::vector<std::pair<const char*, uint32_t>> ids;
    for (const char* p : paths) {
        uint32_t id = 0;
        if (ModelIdOfFile(p, &id)) ids.emplace_back(p, id);
    }
    if (ids.empty()) return true;
    std::size_t best = 0, bestCount = 0;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        std::size_t n = 0;
        for (const auto& x : ids) n += x.second == ids[i].second;
        if (n > bestCount) best = i, bestCount = n;
    }
    for (const auto& [path, id] : ids)
        if (id != ids[best].second) return ReportAnotherModel(path, id, ids[best].second), false;
    e.hasModelId = true;
    e.modelId = ids[best].second;
    return true;
}

// A file loaded after the shared ones: false, naming it, when it carries
// the id of another model than theirs.
bool OfTheModel(const EASREngine& e, const char* path) {
    uint32_t id = 0;
    if (!e.hasModelId || !ModelIdOfFile(path, &id) || id == e.modelId) return true;
    ReportAnotherModel(path, id, e.modelId);
    return false;
}

// The user words after the shared files: false, naming them, when they
// carry the id of another model than the shared files.
bool UserWordsOfTheModel(const EASREngine& e, const char* path) {
    uint32_t id = 0;
    if (!e.hasModelId || !e.user.ModelId(&id) || id == e.modelId) return true;
    ReportAnotherModel(path, id, e.modelId);
    return false;
}

}  // namespace

void CopyResultText(char* out, const std::string& text) {
    std::size_t n = std::min(text.size(), static_cast<std::size_t>(kResultBytes - 1));
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

int EASREngine::GetStartFrameForDecode(bool last) {
    if (finished) return -1;
    if (vadSt < 0) {
        if (!last) return -1;
        finished = 1;  // no speech by the last chunk: final, no result
        results.clear();
        return 0;
    }
    idle = 0;
    while (obv.stFrame <= obv.maxFrame) {
        const int maxFrame = obv.maxFrame;
        // The last 9 frames wait for their deltas unless the recording ended.
        const int lim = last ? maxFrame : std::max(0, maxFrame - 9);
        if (lim <= obv.stFrame) {
            idle = 1;
            return -1;
        }
        if (vadSt >= lim) {  // frames before the speech start are skipped
            obv.stFrame = lim;
            continue;
        }
        const int from = std::max(obv.stFrame, vadSt);
        const bool endInside = vadEd > 0 && vadEd <= lim && vadEd > from;
        const int to = endInside ? vadEd : lim;
        const bool final = lim == maxFrame || endInside || (vadEd > 0 && vadEd <= from);
        // Music (a melody, a held chord or note) and sound with nothing
        // voiced in it (noise, a cough) are no command, whatever syllables
        // either network would fit to them: told before the last step is
        // decoded.
        if (final && (tone.IsMusic(vadSt, to) || tone.HoldsNoSpeech(vadSt, to))) {
            Logf(
                "reject check: music or no speech (%.2f of the frames in notes, %.2f held, %d voiced, at most %d in a "
                "syllable's length, loudness held %d frames)",
                tone.TonalShare(vadSt, to), tone.HeldShare(vadSt, to), tone.VoicedFrames(vadSt, to),
                tone.VoicedInASyllable(vadSt, to), tone.HeldLevel(vadSt, to));
            obv.stFrame = to;
            results.clear();
            finished = 1;
            idle = 1;
            return 0;
        }
        Logf(final ? "rec...final, %d %d" : "rec..., %d %d", from, to);
        int count = 0;
        Sentence** sentences = dec.Decode(&obv, from, to - from, &count, final ? 1 : 0);
        // The garbage network hears the same frames: any syllables in any
        // order, without the language model.
        int gbgCount = 0;
        Sentence** gbg = gbgNet.nNetTree > 0 ? gbgDec.Decode(&obv, from, to - from, &gbgCount, final ? 1 : 0) : nullptr;
        decodedFrames += to - from;
        obv.stFrame = to;
        if (!final) continue;
        // A decoder that broke its invariants ends the utterance without result.
        if (!sentences || dec.Broken()) count = 0;
        // What the garbage explains much better than the best command is not
        // a command (a sentence outside the grammar, a melody, a cough).
        if (count > 0 && gbg && gbgCount > 0 && !gbgDec.Broken() && decodedFrames > 0) {
            const double margin = static_cast<double>(gbg[0]->score - sentences[0]->score) / decodedFrames;
            lastRejectMargin = margin;
            Logf("reject check: command %d, garbage %d, frames %d", sentences[0]->score, gbg[0]->score, decodedFrames);
            if (margin > rejectMargin) count = 0;
        }
        // The place slot runs on characters: what it heard may join pieces
        // of several places into a name that is none, which no search can
        // find. Only the city's places pass; the best that names one leads.
        results.clear();
        for (int i = 0; i < count; ++i) {
            if (!dec.NamesAKnownPlace(*sentences[i])) {
                Logf("n-best: %s names no place", sentences[i]->text);
                continue;
            }
            results.push_back((results.empty() ? "1 " : "") + std::string(sentences[i]->text));
        }
        count = static_cast<int>(results.size());
        finished = 1;
        idle = 1;
        return count;
    }
    idle = 1;
    return -1;
}

void wzEASRIOSVA::SetLogLevel(int level) {
    TheEngine().logLevel = level;
    easr::SetLogLevel(level);
}

void wzEASRIOSVA::NeedReject(bool reject) { TheEngine().needReject = reject ? 1 : 0; }

void wzEASRIOSVA::SetRejectMargin(double margin) { TheEngine().rejectMargin = margin; }

int wzEASRIOSVA::Initial() {
    EASREngine& e = TheEngine();
    if (e.inited) {
        Log("already initialed");
        return -1;
    }
    if (!MemPool::AddStandardPools()) {
        Free();
        Log("initial mem failed");
        return -1;
    }
    e.inited = 1;
    Log("initial mem success");
    return 0;
}

int wzEASRIOSVA::Initial(const char* pronDict, const char* userDictFn, const char* hmmFn, const char* hmmMapFn) {
    if (Initial() != 0) return -1;
    EASREngine& e = TheEngine();
    // The user words hold the city's places: a missing, empty or cut file
    // and a word with a phone the set does not have are refused.
    const bool ok = pronDict && userDictFn && hmmFn && hmmMapFn && AgreeOnModelId(e, {pronDict, hmmFn, hmmMapFn}) &&
                    e.dict.Read(pronDict) == 1 && e.user.Read(userDictFn) == 1 && e.user.CheckWhole(userDictFn) == 1 &&
                    UserWordsOfTheModel(e, userDictFn) && e.user.CheckPhones(e.dict.m_mono, userDictFn) == 1 &&
                    e.hmm.Read(hmmFn, hmmMapFn, &e.dict.m_mono) && e.net.SetHMMSet(&e.hmm, &e.dict, &e.user) == 0 &&
                    e.gbgNet.SetHMMSet(&e.hmm, &e.dict, &e.user) == 0;
    if (!ok) {
        Free();
        Log("initial failed");
        return -1;
    }
    e.obv.model = e.hmm.Tables();
    e.inited = 1;
    Log("initial success");
    return 0;
}

int wzEASRIOSVA::ReadSlot(const char* path) {
    Log("begin readSlot");
    NetworkLog(TheEngine());
    const int r = OfTheModel(TheEngine(), path) ? TheEngine().net.ReadSlot(path) : -1;
    Log("end readSlot");
    return r;
}

int wzEASRIOSVA::ReadSlotLink(const char* path) {
    Log("begin readSlotLink");
    NetworkLog(TheEngine());
    const int r = OfTheModel(TheEngine(), path) ? TheEngine().net.ReadSlotLink(path) : -1;
    Log("end readSlotLink");
    return r;
}

int wzEASRIOSVA::ReadLM(const char* path) {
    Log("begin ReadLM");
    // The decoder cannot score a place name without the model: a file that
    // is missing or refused is the caller's to know.
    const int r = OfTheModel(TheEngine(), path) && TheEngine().lm.Read(path) == 1 ? 0 : -1;
    Log("end readLM");
    return r;
}

int wzEASRIOSVA::SetCurrNetTreeID(int id) {
    // Clients choose the tree before the network is built (the loading
    // order): it is kept and applied once the trees exist.
    EASREngine& e = TheEngine();
    e.treeId = id;
    if (e.net.nNetTree > 0) e.net.SetCurrNetTreeID(id);
    return 0;
}

int wzEASRIOSVA::BuildNet(const char* grammar, const char* gbgSynFn) {
    EASREngine& e = TheEngine();
    Log("begin BuildNet");
    NetworkLog(e);
    if (!grammar || !gbgSynFn || !OfTheModel(e, grammar) || !OfTheModel(e, gbgSynFn) || !e.net.BuildNet(grammar)) {
        Free();
        Log("end BuildNet,failed");
        return -1;
    }
    e.net.SetCurrNetTreeID(e.treeId);
    e.dec.Bind(&e.net, &e.lm);
    if (!e.gbgNet.BuildNet(gbgSynFn)) {
        Free();
        Log("end BuildNet,failed");
        return -1;
    }
    e.gbgDec.Bind(&e.gbgNet, nullptr);
    Log("end BuildNet,success");
    return 0;
}

int wzEASRIOSVA::WriteWdNonPron(const char* path) {
    Log("begin WriteWdNonPron");
    TheEngine().user.WriteWdNonPron(path);
    Log("end WriteWdNonPron success");
    return 0;
}

int wzEASRIOSVA::Reset() {
    EASREngine& e = TheEngine();
    Log("begin Reset");
    e.obv.Reset();
    e.dec.Clean();
    e.gbgDec.Clean();
    e.osf.Reset();
    e.tone.Reset();
    e.results.clear();
    e.vadSt = e.vadEd = -1;
    e.decodedFrames = 0;
    e.lastRejectMargin = 0;
    e.vadDone = 0;
    e.idle = 1;
    e.finished = 0;
    Log("end Reset success");
    return 0;
}

int wzEASRIOSVA::VADDetect(const int16_t* samples, int n, bool last) {
    EASREngine& e = TheEngine();
    if (n < 1 || !samples) return -1;
    if (e.vadDone) return 1;
    int st = -1, ed = -1;
    const int state = e.osf.Detect(samples, n, &st, &ed, last);
    e.vadSt = st > 0 ? st / 80 : st;
    e.vadEd = ed > 0 ? ed / 80 : ed;
    if (e.vadEd > 0 || last) e.vadDone = 1;
    if (state == 4) return -4;
    Logf("vad-st:%d,vad-ed:%d", e.vadSt, e.vadEd);
    return 1;
}

int wzEASRIOSVA::Decode(const int16_t* samples, int n, char** out, int capacity, bool last) {
    EASREngine& e = TheEngine();
    if (e.finished) return -2;
    if (n < 1 || !samples) return -1;
    Log("begin one Decode");
    // Chunks above the feature buffer's 8000 samples are split by the front end.
    int frames = 0;
    e.obv.ExtractFeature(samples, n, &frames, last);
    e.tone.Add(samples, n);
    if (e.idle) {
        const int count = e.GetStartFrameForDecode(last);
        if (count >= 0) {
            const int written = out ? std::min(count, std::max(capacity, 0)) : 0;
            for (int i = 0; i < written; ++i) {
                CopyResultText(out[i], e.results[static_cast<std::size_t>(i)]);
                Log(out[i]);
            }
            Log("end one Decode, JustOK");
            return written;
        }
    }
    Log("end one Decode success...");
    return -3;
}

int wzEASRIOSVA::GetVadSt() {
    const EASREngine& e = TheEngine();
    return e.vadSt < 0 ? -1 : e.vadSt * 80;
}

int wzEASRIOSVA::GetVadEd() {
    const EASREngine& e = TheEngine();
    return e.vadEd < 0 ? -1 : e.vadEd * 80;
}

int wzEASRIOSVA::Free() {
    EASREngine& e = TheEngine();
    Log("begin Free");
    e.obv.Free();
    e.obv.model = nullptr;
    e.dec.Free();
    e.gbgDec.Free();
    e.net.Free();
    e.gbgNet.Free();
    e.hmm.Free();
    e.dict.Free();
    e.user.Free();
    e.lm.Free();
    e.osf.Free();
    e.results.clear();
    MemPool::FreeAll();
    e.inited = 0;
    e.hasModelId = false;
    Log("end Free success");
    return 1;
}

wzEASRIOSVA::State wzEASRIOSVA::Peek() {
    const EASREngine& e = TheEngine();
    return {e.vadSt,           e.vadEd,    e.vadDone != 0, e.finished != 0, e.idle != 0,       e.inited != 0,
            e.needReject != 0, e.logLevel, e.obv.stFrame,  e.obv.maxFrame,  e.lastRejectMargin};
}

}  // namespace easr
