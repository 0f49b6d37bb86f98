// `tamor-navi junction`: junction pictures of a data folder. --list names
// a package's pictures, --get writes one picture as the reader returns it,
// --pair draws a background and an arrow through the renderer in a
// headless GL context over a grey frame and saves the frame.
#include <GLES/gl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/Failure.h"
#include "cli/Text.h"
#include "engine/navi_grid_map/src/navi_grid_map.h"
#include "engine/navi_grid_map/src/navi_grid_map_data.h"
#include "platform/gl/GLContext.h"
#include "tools/datagen/RouteDataWriter.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VPath.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFileReplacer.h"
#include "vi/vos/vsi/VOSPng.h"

namespace tamor_cli {

namespace {

// Runs one of three modes over a folder of picture packages. RunJunction checks the options and
// that the route data is whole, then calls List, Get or Pair. List and Get read packages directly
// through CNaviGridMapData, while Pair goes through CNaviGridMapIF and needs a GL context first.
// The three clear the shared last failure before they load, so the reason they print belongs to
// that load, and they return the exit status.
OptionSpec JunctionSpec() {
    OptionSpec s("junction", "list, extract and draw the junction pictures of a data folder");
    s.Value("res", "DIR", "the folder that holds the packages (PKG/PKG.gd)")
        .Value("list", "PKG", "list the pictures of package PKG")
        .Value("get", "PKG&NAME", "write picture NAME of package PKG to --out")
        .Value("pair", "BACK", "draw background BACK (PKG&NAME) with the arrow named after it")
        .Value("out", "FILE.png", "where --get and --pair write")
        .Value("size", "W,H", "--pair: the frame in pixels (default 480,360)")
        .Positional("[ARROW]", {"ARROW  the arrow picture (PKG&NAME) of --pair"})
        .Notes("List lines: name, uncompressed bytes, compressed bytes (\"missing\" for a picture without data).");
    return s;
}

int List(const std::string& res, const std::string& package) {
    CNaviGridMapData reader;
    reader.SetResPath(FromUtf8(_tamor_vi::VEnsureTrailingSlash(res)));
    std::vector<CNaviGridMapData::Entry> entries;
    int fileLength = 0;
    _tamor_vi::VClearLastFailure();
    if (!reader.ListResources(package.c_str(), &entries, &fileLength)) {
        std::fprintf(stderr, "junction: package %s cannot be read in %s: %s\n", package.c_str(), res.c_str(),
                     FailureText().c_str());
        return 1;
    }
    // Counts damaged entries alone. A missing picture is listed but leaves the exit status at 0,
    // while one damaged picture turns it to 1.
    std::size_t damaged = 0;
    for (const CNaviGridMapData::Entry& e : entries) {
        // This test comes first, so an entry with offset 0 is listed as missing whatever its
        // damaged flag says.
        if (e.dataOffset == 0) {
            std::printf("%s&%s  missing\n", package.c_str(), e.name.c_str());
        } else if (e.damaged) {
            std::printf("%s&%s  damaged\n", package.c_str(), e.name.c_str());
            ++damaged;
        } else {
            std::printf("%s&%s  %d  %d\n", package.c_str(), e.name.c_str(), e.size, e.packedSize);
        }
    }
    // The total takes in missing and damaged entries: five entries with one of each still print "5
    // pictures".
    std::printf("%zu pictures\n", entries.size());
    if (damaged) {
        std::fprintf(stderr,
                     "junction: package %s in %s is cut or damaged: %zu of its pictures have no data block "
                     "within its %d bytes\n",
                     package.c_str(), res.c_str(), damaged, fileLength);
        // The listing printed so far stands, and the run still ends with FinishOutput, this time
        // given 1 as the status.
        return FinishOutput(1, "junction");
    }
    return FinishOutput(0, "junction");
}

int Get(const std::string& res, const std::string& name, const std::string& out) {
    CNaviGridMapData reader;
    reader.SetResPath(FromUtf8(_tamor_vi::VEnsureTrailingSlash(res)));
    // GetResourceData fills this pointer on success, and the buffer then has to go back through
    // FreeResourceData.
    void* data = nullptr;
    int size = 0;
    _tamor_vi::VClearLastFailure();
    if (!reader.GetResourceData(name.c_str(), 3, &data, &size)) {
        std::fprintf(stderr, "junction: picture %s cannot be read in %s: %s\n", name.c_str(), res.c_str(),
                     FailureText().c_str());
        return 1;
    }
    // The result is kept and tested after the buffer is released, so the failed write and the
    // successful one free it alike.
    const int ok = _tamor_vi::CVFileReplacer::WriteWhole(out, data, static_cast<size_t>(size));
    CNaviGridMapData::FreeResourceData(data);
    if (!ok) {
        std::fprintf(stderr, "junction: %s\n", _tamor_vi::VLastFailure().message);
        return 1;
    }
    std::printf("%s: %d bytes to %s\n", name.c_str(), size, out.c_str());
    return FinishOutput(0, "junction");
}

int Pair(const std::string& res, const std::string& back, const std::string& arrow, const std::string& out, int w,
         int h) {
    std::string error;
    // The GL calls and the renderer below need this context. As a local it lives until the
    // function returns, which is after the renderer is released.
    auto context = tamor_platform::GLContext::CreateHeadless(w, h, &error);
    if (!context) {
        std::fprintf(stderr, "junction: no GL context: %s\n", error.c_str());
        return 1;
    }
    CNaviGridMapIF* map = CNaviGridMapIF::Create(FromUtf8(_tamor_vi::VEnsureTrailingSlash(res)));
    if (!map) {
        std::fprintf(stderr, "junction: the renderer cannot be made\n");
        return 1;
    }
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // One unit becomes one pixel, with the origin at the bottom left and y upwards, so DrawPair1
    // below can be given its rectangle in frame pixels.
    glOrthof(0, static_cast<float>(w), 0, static_cast<float>(h), -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0.5f, 0.5f, 0.5f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    int rc = 0;
    _tamor_vi::VClearLastFailure();
    // A failed load sets rc instead of returning, so that the release calls at the end still run.
    if (!map->LoadPair1(back.c_str(), arrow.c_str())) {
        std::fprintf(stderr, "junction: the pair %s, %s cannot be loaded from %s: %s\n", back.c_str(), arrow.c_str(),
                     res.c_str(), FailureText().c_str());
        rc = 1;
    } else {
        // A grey frame of a tenth of the smaller side around the pair.
        const int m = (w < h ? w : h) / 10;
        // For 480x360, m is 360 / 10 = 36 and the pair fills 408x288 from (36, 36). The smallest
        // frame allowed, 16x16, gives m = 1 and leaves 14x14, so the rectangle never becomes
        // empty.
        map->DrawPair1(m, m, w - 2 * m, h - 2 * m);
        const std::vector<uint8_t> px = context->ReadPixels();
        _tamor_vi::CVString path;
        _tamor_vi::CVCMMap::Utf8ToString(path, reinterpret_cast<const unsigned char*>(out.data()),
                                         static_cast<int>(out.size()));
        // GL returns the bottom row first, hence the bottom-up writer. An empty read counts as a
        // failure and is tested first, so the writer is not called without pixels.
        if (px.empty() || !_tamor_vi::VOSPngSaveRGBBottomUp(px.data(), w, h, 32, path)) {
            std::fprintf(stderr, "junction: %s cannot be written: %s\n", out.c_str(),
                         _tamor_vi::VLastFailure().message);
            rc = 1;
        } else {
            std::printf("%s over %s: %dx%d frame to %s\n", arrow.c_str(), back.c_str(), w, h, out.c_str());
        }
    }
    // Reached after a failed load or save as well. The pair is released before the renderer that
    // holds it.
    map->ReleasePair1();
    CNaviGridMapIF::Release(map);
    return rc ? rc : FinishOutput(0, "junction");
}

int RunJunction(const Args& a) {
    const OptionSpec spec = JunctionSpec();
    // Counting the modes lets one test refuse both none and several, such as --list together with
    // --get.
    const int modes = (a.Has("list") ? 1 : 0) + (a.Has("get") ? 1 : 0) + (a.Has("pair") ? 1 : 0);
    if (modes != 1) return UsageError(spec, "one of --list, --get and --pair");
    if (!a.Has("res") || a.Get("res").empty()) return UsageError(spec, "--res DIR is needed");
    const bool pair = a.Has("pair");
    // --pair needs exactly one positional word and the other modes none. The message reads
    // Positional()[0] in the branch where the list is known not to be empty.
    if (pair ? a.Positional().size() != 1 : !a.Positional().empty())
        return UsageError(spec, pair ? "--pair BACK takes the arrow as its one argument"
                                     : "unexpected argument " + a.Positional()[0]);
    // The pictures come with the route data: a cut generation holds
    // pictures of another region beside its roads.
    if (std::string why; !tamor_datagen::RouteDataWhole(a.Get("res"), &why)) {
        std::fprintf(stderr, "junction: %s\n", why.c_str());
        return 1;
    }
    // List is called before the --out check because it writes to standard output and needs no
    // file.
    if (a.Has("list")) return List(a.Get("res"), a.Get("list"));
    if (!a.Has("out") || a.Get("out").empty()) return UsageError(spec, "--out FILE.png is needed");
    if (a.Has("get")) return Get(a.Get("res"), a.Get("get"), a.Get("out"));
    long long w = 480, h = 360;
    if (a.Has("size")) {
        const std::string s = a.Get("size");
        const size_t comma = s.find(',');
        // "640,480" splits at index 3 into 640 and 480, while "640" has no comma and is refused.
        // The lower bound of 16 also keeps the margin in Pair at 1 or more.
        if (comma == std::string::npos || !ParseInteger(s.substr(0, comma), 16, 4096, &w) ||
            !ParseInteger(s.substr(comma + 1), 16, 4096, &h))
            return UsageError(spec, "--size takes W,H with each from 16 to 4096, got \"" + s + "\"");
    }
    return Pair(a.Get("res"), a.Get("pair"), a.Positional()[0], a.Get("out"), static_cast<int>(w), static_cast<int>(h));
}

// The same name is given to OptionSpec in JunctionSpec and starts the error messages, so a rename
// has to touch them all.
TamorCommand junctionCmd("junction", JunctionSpec, RunJunction);

}  // namespace

}  // namespace tamor_cli
