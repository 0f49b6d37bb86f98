// `tamor-navi style`: the map's style data. `gen` writes the default style
// set (nine style files and the resource pack) or an update of the pack;
// `dump` reads a style folder back through the engine's readers; `merge`
// runs the engine's update: it announces new style data on the message
// bus, waits for the engine to merge and reload, and switches to the new
// set.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "cli/Command.h"
#include "cli/Failure.h"
#include "framework/component/VComponentRegistry.h"
#include "framework/mapdata/catalog/QVDCFile.h"
#include "framework/style/Style.h"
#include "framework/style/StyleSet.h"
#include "platform/dispatch/MainQueue.h"
#include "tools/datagen/GenerationStamp.h"
#include "tools/datagen/StyleWriter.h"
#include "vi/com/util/ByteLayout.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VPath.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFile.h"
#include "vi/vos/vsi/VMsg.h"

namespace tamor_cli {

namespace {

using _tamor_framework::CVStyleSet;
using _tamor_vi::CVString;

// Registers three commands that write, print and update a folder of map style data. Writing goes
// through the generator, which brackets a full set with a stamp; the other two refuse a folder
// whose stamp does not show a whole set. Printing opens a CVStyleSet directly and loads in a fixed
// order: pack, JSON tables from the pack, style files. Updating creates the style engine through
// the component registry, announces new data on the message bus and runs the main queue until the
// engine answers. Helpers that return int give -1 to go on or an exit code.
std::string Utf8(const CVString& s) { return _tamor_framework::QVDCPathText(s); }

// A packed colour as its four channels.
std::string Colour(int c) {
    // The cast to unsigned keeps the top channel from turning negative under the shift. The lowest
    // byte comes first: 0x80FF0010 prints as "16,0,255,128".
    const unsigned v = static_cast<unsigned>(c);
    // The longest result, "255,255,255,255", takes 15 characters and a terminator.
    char b[40];
    std::snprintf(b, sizeof b, "%u,%u,%u,%u", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24);
    return b;
}

// A path from the command line (UTF-8) as the engine's string.
CVString PathString(const std::string& utf8) {
    CVString s;
    _tamor_vi::CVCMMap::Utf8ToString(s, reinterpret_cast<const unsigned char*>(utf8.data()),
                                     static_cast<int>(utf8.size()));
    return s;
}

// Called once the arguments have been checked and before a path is turned into the engine's
// string, so usage errors are reported without starting the base library.
int BaseLibrary(const char* command) {
    if (_tamor_vi::VOSInit()) return -1;
    std::fprintf(stderr, "tamor-navi %s: the base library did not start\n", command);
    return 1;
}

// ---- gen

OptionSpec GenSpec() {
    OptionSpec s("style gen", "write the default style set: nine style files and the resource pack");
    s.Flag("update",
           "write only an update of the pack, \"ResPack.rs_svc\" (a newer version, one entry changed, one added)")
        .Positional("DIR", {"DIR  the style folder (created when missing)"})
        .Notes(
            "The files are also valid downloaded copies: style files carry their digest and type number,\n"
            "the pack its header word 1 and its digest.\n");
    return s;
}

// Writes either the full set or only the update pack, never both in one run. Merge looks for that
// pack beside a full set, so a folder to be merged needs one run of each kind.
int Gen(const Args& a) {
    const OptionSpec spec = GenSpec();
    std::string dir;
    // A result of 0 or more is an exit code and ends the command; a negative one means that dir
    // has been filled in.
    if (const int r = FolderArgument(spec, a, &dir); r >= 0) return r;
    const int bad = BaseLibrary("style gen");
    if (bad >= 0) return bad;
    std::string error;
    const bool update = a.Has("update");
    // A whole set is marked unfinished before its first file and whole
    // after its last: a run cut over an older set leaves new files beside
    // old ones, which the readers then refuse. The update is one file.
    const std::string stamp = dir + "/" + tamor_datagen::kStyleStampName;
    const std::string text = "style set: " + std::to_string(tamor_datagen::DefaultStyleFiles().size()) +
                             " style files, pack version " + std::to_string(tamor_datagen::kDefaultPackVersion) + "\n";
    // The chain stops at the first step that fails, which leaves its reason in error.
    // FinishGeneration is thus not reached after a failed write, and the folder stays marked as
    // unfinished. The update branch leaves the stamp as it is.
    const bool ok = update ? tamor_datagen::WriteStyleUpdatePack(dir, &error)
                           : tamor_datagen::BeginGeneration(stamp, &error) &&
                                 tamor_datagen::WriteDefaultStyleSet(dir, &error) &&
                                 tamor_datagen::FinishGeneration(stamp, text, &error);
    if (!ok) {
        std::fprintf(stderr, "tamor-navi style gen: %s\n", error.c_str());
        return 1;
    }
    // The counts come from the generator's own tables and are not read back from disk; reading
    // back is what the dump command does.
    if (update)
        std::printf("%s/ResPack.rs_svc: version %d, %zu entries\n", dir.c_str(), tamor_datagen::kUpdatePackVersion,
                    tamor_datagen::UpdatePackEntries().size());
    else
        std::printf("%s: %zu style files, ResPack.rs version %d with %zu entries\n", dir.c_str(),
                    tamor_datagen::DefaultStyleFiles().size(), tamor_datagen::kDefaultPackVersion,
                    tamor_datagen::DefaultPackEntries().size());
    return 0;
}

// ---- dump

OptionSpec DumpSpec() {
    OptionSpec s("style dump", "read a style folder through the style engine's readers and print it");
    s.Value("file", "NAME", "only this style file (such as mapstyle.sty)")
        .Value("level", "L", "with --id: only level L (1 to 255)")
        .Value("id", "S", "print the records of style id S")
        .Positional("DIR", {"DIR  the style folder"})
        .Notes(
            "Prints the pack (version, tag, entries) and its JSON tables, then per style file its header\n"
            "values, background colour, level tables and records per kind, and the pack index.\n"
            "Exit 1 names the load that failed.\n");
    return s;
}

// The two header values of a style file (at 64 and 68; the second is the
// type number of its downloaded copies).
std::string HeaderValues(const std::string& path) {
    // Reads the file itself with stdio instead of asking the style set, and gives "?" when it
    // cannot be opened or ends before byte 72.
    unsigned char b[8] = {};
    std::FILE* f = _tamor_vi::VOpenRegularFile(path.c_str(), "rb");
    const bool ok = f && std::fseek(f, 64, SEEK_SET) == 0 && std::fread(b, 1, 8, f) == 8;
    if (f) std::fclose(f);
    if (!ok) return "?";
    _tamor_vi::CVByteReader r(b, 8);
    // The reader moves on with each call, so v1 is the value at 64 and v2 the one at 68. The two
    // declarators are evaluated in order; two calls inside one argument list would have no such
    // guarantee.
    const int32_t v1 = r.S32(), v2 = r.S32();
    return std::to_string(v1) + " " + std::to_string(v2);
}

// Prints one record on one line. The kind field decides which struct the pointer is cast to, so
// kind and struct type must match for every record handed in.
void PrintRecord(const _tamor_framework::tagStyleRecord* r, unsigned id) {
    using namespace _tamor_framework;
    std::printf("    record %u: ", id);
    // A style may list a record id for which the set returns no record; that is printed and does
    // not stop the dump.
    if (!r) {
        std::printf("missing\n");
        return;
    }
    switch (r->kind) {
        // Icons and textures share one struct; the tests on kind inside this case pick the part
        // that applies, stretch borders for an icon and the overlay colour for a texture.
        case kStyleKindIcon:
        case kStyleKindTexture: {
            const tagStyleIcon* s = static_cast<const tagStyleIcon*>(r);
            std::printf("%s \"%s\"", r->kind == kStyleKindIcon ? "icon" : "texture", Utf8(s->name).c_str());
            if (r->kind == kStyleKindIcon && s->image.stretch)
                std::printf(" stretch %u %u %u %u", s->image.stretchLeft, s->image.stretchRight, s->image.stretchTop,
                            s->image.stretchBottom);
            if (r->kind == kStyleKindTexture) std::printf(" overlay %s", Colour(s->image.overlayColour).c_str());
            break;
        }
        case kStyleKindLine: {
            const tagStyleLine* s = static_cast<const tagStyleLine*>(r);
            std::printf("line fill %s casing %s flags 0x%02x width %u/%u", Colour(s->fillColour).c_str(),
                        Colour(s->casingColour).c_str(), s->flags, s->width, s->width2);
            break;
        }
        case kStyleKindArea:
            std::printf("area fill %s", Colour(static_cast<const tagStyleArea*>(r)->fillColour).c_str());
            break;
        case kStyleKindArea3D: {
            const tagStyleArea3D* s = static_cast<const tagStyleArea3D*>(r);
            std::printf("3d roof %s wall %s outline %s min height %u scale %.2f", Colour(s->roofColour).c_str(),
                        Colour(s->wallColour).c_str(), Colour(s->outlineColour).c_str(), s->minHeight, s->heightScale);
            break;
        }
        // Every kind without a case of its own is read as text, so a new kind with another struct
        // needs a case above.
        default: {
            const tagStyleText* s = static_cast<const tagStyleText*>(r);
            std::printf("text %s/%s/%s size %u", Colour(s->colour1).c_str(), Colour(s->colour2).c_str(),
                        Colour(s->colour3).c_str(), s->size);
            break;
        }
    }
    std::printf("\n");
}

// Each load builds on the one before it, and the first failure ends the command with 1. Lines
// already printed, such as the pack's, stay in the output.
int Dump(const Args& a) {
    using namespace _tamor_framework;
    const OptionSpec spec = DumpSpec();
    std::string folder;
    if (const int r = FolderArgument(spec, a, &folder); r >= 0) return r;
    // Both defaults lie outside what the options accept: level 0 stands for all levels and id -1
    // for printing no records.
    long long level = 0, id = -1;
    if (a.Has("level") && !ParseInteger(a.Get("level"), 1, 255, &level))
        return UsageError(spec, "--level takes 1 to 255");
    if (a.Has("id") && !ParseInteger(a.Get("id"), 0, 65535, &id)) return UsageError(spec, "--id takes 0 to 65535");
    int only = -1;
    if (a.Has("file")) {
        // A name from the table whose file the engine does not read is refused in the same way as
        // an unknown name.
        for (int i = 0; i < kStyleFileCount; ++i)
            if (a.Get("file") == StyleFileName(i) && StyleFileIsRead(i)) only = i;
        if (only < 0)
            return UsageError(spec, "--file takes the name of a style file that is read, such as mapstyle.sty");
    }
    const int bad = BaseLibrary("style dump");
    if (bad >= 0) return bad;
    // Comes before any load, so a set that was cut off while being written is reported as such and
    // not as a damaged pack or style file.
    if (std::string why; !tamor_datagen::StyleSetWhole(folder, &why)) {
        std::fprintf(stderr, "tamor-navi style dump: %s\n", why.c_str());
        return 1;
    }

    // The folder is kept in two forms: UTF-8 text for stdio and messages, and the engine's string
    // for its readers.
    const std::string dirText = _tamor_vi::VEnsureTrailingSlash(folder);
    const CVString dir = _tamor_vi::VEnsureTrailingSlash(PathString(folder));
    CVStyleSet set;
    // The pack is opened as it is: a dump settles no merge leftovers.
    const int rc = set.GetPack().Open(dir + CVString("ResPack.rs"));
    if (rc != kResPackOpened) {
        std::fprintf(stderr, "tamor-navi style dump: loading the resource pack failed (%s, %d): %s\n",
                     ResPackOpenText(rc), rc, FailureText().c_str());
        return 1;
    }
    const CVResPack& pack = set.GetPack();
    std::printf("pack %s: version %d, tag %d, ua %d, index %d bytes, %d entries\n", Utf8(pack.GetPath()).c_str(),
                pack.GetVersion(), pack.GetTag(), pack.GetUa(), pack.GetIndexLength(), pack.GetEntryCount());
    // Tested before the JSON tables are read out of the pack, so a cut pack is named as the cause
    // and not a table that fails to load.
    if (pack.GetOutsideCount() > 0) {
        std::fprintf(stderr,
                     "tamor-navi style dump: %s is cut or damaged: %d of the %d entries of its index lie past the end "
                     "of its data\n",
                     Utf8(pack.GetPath()).c_str(), pack.GetOutsideCount(), pack.GetIndexCount());
        return 1;
    }
    // Reads from the pack opened above, so it cannot come earlier.
    if (!set.LoadExtStyle()) {
        std::fprintf(stderr, "tamor-navi style dump: loading the JSON tables of the pack failed: %s\n",
                     FailureText().c_str());
        return 1;
    }
    std::printf("point styles %d, line styles %d, images %d\n", set.GetPointStyleCount(), set.GetLineStyleCount(),
                set.GetImageCount());
    if (!set.LoadStyleFiles(dir, 0, 1.0f)) {
        std::fprintf(stderr, "tamor-navi style dump: loading the style files failed: %s\n", FailureText().c_str());
        return 1;
    }
    // Indexed by record kind from 0 up to kStyleKindCount, so the order must follow the kind
    // constants and a new kind needs a name here.
    static const char* const kKinds[] = {"icon", "line", "area", "3d", "text", "texture"};
    for (int i = 0; i < kStyleFileCount; ++i) {
        if (!StyleFileIsRead(i) || (only >= 0 && i != only)) continue;
        // The channels are fractions and are printed on a scale of 255: 1.0 gives 255 and 0.2
        // gives 51.
        const tagStyleColor b = set.GetBackColor(i);
        std::printf("%s (file %d): header %s, background %.0f,%.0f,%.0f,%.0f, %d level tables, records",
                    StyleFileName(i), i, HeaderValues(dirText + StyleFileName(i)).c_str(), b.red * 255, b.green * 255,
                    b.blue * 255, b.alpha * 255, set.GetLevelCount(i));
        for (int k = 0; k < kStyleKindCount; ++k) std::printf(" %s %d", kKinds[k], set.GetRecordCount(i, k));
        std::printf("\n  style ids per level:");
        // Levels count from 1, and the last one equals the level count, hence the <= here and in
        // the loop below.
        for (int l = 1; l <= set.GetLevelCount(i); ++l) std::printf(" %d", set.GetStyleIdCount(i, l));
        std::printf("\n");
        if (id < 0) continue;
        for (int l = 1; l <= set.GetLevelCount(i); ++l) {
            // With level 0 every level passes. A level beyond the file's last one matches nothing,
            // so no record is printed and no error is raised.
            if (level && l != level) continue;
            const StyleRecordIds* ids = set.GetRecordIds(i, static_cast<unsigned>(l), static_cast<int>(id));
            // A style id need not exist at every level; levels without it are passed over.
            if (!ids) continue;
            std::printf("  style %lld at level %d:\n", id, l);
            // The list holds record ids and not records, so each one is looked up in the set of
            // the same file.
            for (int k = 0; k < ids->GetSize(); ++k) PrintRecord(set.GetRecord(i, (*ids)[k]), (*ids)[k]);
        }
    }
    _tamor_vi::CVArray<CVString, CVString&> names;
    pack.GetNames(names);
    std::printf("pack index:\n");
    for (int k = 0; k < names.GetSize(); ++k) {
        // The names come from this pack's own index, so each has an entry to find, and the result
        // is used without a null test.
        const tagResPackEntry* e = pack.Find(names[k]);
        std::printf("  %s %d %d\n", Utf8(names[k]).c_str(), e->offset, e->length);
    }
    return 0;
}

// ---- merge

OptionSpec MergeSpec() {
    OptionSpec s("style merge", "load a style engine, announce new style data and switch to the set it reloads");
    s.Flag("progress", "say on standard error what is being done, also when it is not a terminal")
        .Positional("DIR", {"DIR  the style folder, holding the update \"ResPack.rs_svc\""})
        .Notes(
            "Posts message 65289 (13, 0) on the message bus, runs the main queue until the engine\n"
            "announces (13, 1) (at most 10 s), switches and prints the pack's version and entry count\n"
            "before and after.\n");
    return s;
}

// Notes the engine's answer to Merge. The announcement that Merge posts has the same message and
// event but p2 = 0, so it is not taken for the answer.
struct ReloadWatch : _tamor_vi::CVMsgObserver {
    // Atomic, so the flag may be set on another thread than the one that polls it.
    std::atomic<int> loaded{0};
    int Update(unsigned msgId, unsigned p1, int p2) override {
        if (msgId == _tamor_framework::kMapDataMessage && p1 == _tamor_framework::kStyleDataEvent && p2 == 1)
            loaded = 1;
        return 0;
    }
};

// Loads the set as it is, announces the update, waits for the reload and switches. The switch
// comes last, so a failed merge or reload returns before the current set is replaced.
int Merge(const Args& a) {
    using namespace _tamor_framework;
    const OptionSpec spec = MergeSpec();
    std::string folder;
    if (const int r = FolderArgument(spec, a, &folder); r >= 0) return r;
    const int bad = BaseLibrary("style merge");
    if (bad >= 0) return bad;
    if (std::string why; !tamor_datagen::StyleSetWhole(folder, &why)) {
        std::fprintf(stderr, "tamor-navi style merge: %s\n", why.c_str());
        return 1;
    }
    Progress progress("style merge", a.Has("progress"));
    const CVString dir = _tamor_vi::VEnsureTrailingSlash(PathString(folder));

    // The registry can only create what has been registered, so this comes before CreateInstance.
    CVComponentRegistry::Register(CVString(kStyleName), CreateStyleInstance);
    void* out = nullptr;
    if (CVComponentRegistry::CreateInstance(CVString(kStyleName), CVString(kStyleClassId), &out) != VCOM_OK) {
        std::fprintf(stderr, "tamor-navi style merge: the style engine cannot be created\n");
        return 1;
    }
    // The registry hands back a void pointer to the interface. It must first become
    // IVStyleInterface* again, since the step down to CVStyle may change the address.
    CVStyle* style = static_cast<CVStyle*>(static_cast<IVStyleInterface*>(out));
    // Releases the engine on every return below, so the error paths need no release of their own
    // and must not add one.
    struct Releaser {
        CVStyle* s;
        ~Releaser() { s->Release(); }
    } releaser{style};
    // Stays null when all three loads succeed; otherwise it names the first one that failed, as
    // the later ones are then not tried.
    const char* step = nullptr;
    if (!style->LoadResPack(dir))
        step = "the resource pack";
    else if (!style->LoadExtStyle())
        step = "the JSON tables of the pack";
    else if (!style->LoadStyle(dir, 160, 0, 1.0f))
        step = "the style files";
    if (step) {
        std::fprintf(stderr, "tamor-navi style merge: loading %s failed: %s\n", step, FailureText().c_str());
        return 1;
    }
    // Looked up before the announcement, because the later test needs to know whether there was an
    // update to merge, whatever the folder holds by then.
    const bool update = _tamor_vi::CVFile::IsFileExist((dir + CVString("ResPack.rs_svc")).GetBuffer());
    if (!update)
        std::fprintf(stderr, "tamor-navi style merge: no ResPack.rs_svc in the folder: the set is reloaded as it is\n");
    // Copied as plain numbers now, because after SwitchStyle the current set is no longer this
    // one.
    const int oldVersion = style->GetCurrentSet()->GetPack().GetVersion();
    const int oldCount = style->GetCurrentSet()->GetPack().GetEntryCount();

    ReloadWatch watch;
    // Attached before the post, so that an answer cannot slip by unseen.
    _tamor_vi::CVMsg::AttachMsgObserver(kMapDataMessage, &watch);
    progress.StartTicking("merging the update and reloading the style set");
    _tamor_vi::CVMsg::PostMessage(kMapDataMessage, kStyleDataEvent, 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The engine posts nothing when its reload fails; poll for that too.
    while (!watch.loaded && std::chrono::steady_clock::now() < until) {
        // Returns early once the flag is set. Otherwise it gives up after 50 ms, so the loop can
        // look at ReloadDone and at the 10 s limit.
        tamor_platform::MainQueue::RunUntil([&] { return watch.loaded.load() != 0; }, 50);
        // The reload can finish with its message still waiting in the queue. The queue is
        // therefore run once more and the flag tested again; without that, a good reload could be
        // taken for a failed one.
        if (style->ReloadDone() && !watch.loaded) {
            tamor_platform::MainQueue::RunPending();
            if (!watch.loaded) break;
        }
    }
    progress.StopTicking();
    // The observer lives on this stack frame and must be off the bus before any of the returns
    // below.
    _tamor_vi::CVMsg::DetachAllMsgObserver(&watch);
    // The engine reloads the set it has when the merge fails: that is no
    // merge, whatever the reload does.
    if (update && style->Merged() == 0) {
        std::fprintf(stderr, "tamor-navi style merge: %s: the update was not merged: %s\n", folder.c_str(),
                     style->MergeFailure().c_str());
        return 1;
    }
    // Without the message there are two cases: the reload ended without a set to announce, or it
    // was still running when the time was over.
    if (!watch.loaded) {
        std::fprintf(stderr, "tamor-navi style merge: %s: %s\n",
                     style->ReloadDone() ? "the new style set did not load" : "no new style set within 10 s",
                     FailureText("see the style folder").c_str());
        return 1;
    }
    // Makes the reloaded set the current one; the version and count below must be read after it,
    // or they would be the old ones.
    style->SwitchStyle();
    const CVResPack& pack = style->GetCurrentSet()->GetPack();
    std::printf("pack version %d -> %d, entries %d -> %d\n", oldVersion, pack.GetVersion(), oldCount,
                pack.GetEntryCount());
    return 0;
}

TamorCommand genCmd("style gen", GenSpec, Gen);
TamorCommand dumpCmd("style dump", DumpSpec, Dump);
TamorCommand mergeCmd("style merge", MergeSpec, Merge);

}  // namespace

}  // namespace tamor_cli
