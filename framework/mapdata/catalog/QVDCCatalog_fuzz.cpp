// libFuzzer target: the readers of the data catalogue, each on its own file
// in a folder of the run. The first byte picks the reader:
//   0 city directory ("DVDirectory.cfg", GBK): every record read has a plain
//     package name, and searches and rectangle questions run on it
//   1 package records ("DVUserdat.cfg", GBK): records that Load writes back
//     read back to the same bytes, and every package name is plain
//   2 the configuration-version reply (UTF-8)
//   3 street-view areas ("DVStreet.cfg", UTF-8) and the Wi-Fi log
//   4 a downloaded style copy, 5 a downloaded resource-pack copy
//   6 a package file that the records' rebuild checks, and their reading
//     when the package has no record
//   7 the version file ("DVVersion.cfg", GBK)
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "framework/mapdata/catalog/QVDCCatalog.h"
#include "framework/mapdata/catalog/QVDCFile.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vsi/VFile.h"

using namespace _tamor_framework;
using _tamor_vi::CVString;

namespace {

std::string g_dir;  // ends in "/"

void Put(const std::string& name, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen((g_dir + name).c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

void Drop(const char* name) { std::remove((g_dir + name).c_str()); }

std::string Read(const std::string& name) {
    std::string s;
    std::FILE* f = std::fopen((g_dir + name).c_str(), "rb");
    if (!f) return s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
}

void CheckNames(const CQVDCDirectoryRecord& r) {
    if (!QVDCIsPackageName(r.spelling)) std::abort();
    for (int i = 0; i < r.children.GetSize(); ++i) CheckNames(*r.children[i]);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    _tamor_vi::VOSInit();
    char tmpl[] = "/tmp/qvdc-fuzz-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    g_dir = std::string(tmpl) + "/";
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(g_dir, ec);
    });
    for (const char* sub : {"fuzz/", "vmp/"})
        _tamor_vi::CVFile::CreateDirectory(CVString((g_dir + sub).c_str()).GetBuffer());
    // A directory of city 131 for the rebuild.
    static const char kDirectory[] =
        "{\"fver\":1,\"dver\":1,\"cities\":[{\"i\":131,\"n\":\"bj\",\"p\":\"bj\",\"h\":\"\",\"l\":12,\"x\":0,"
        "\"y\":0,\"v\":1,\"s\":-1,\"bl\":0,\"bt\":1,\"br\":1,\"bb\":0,\"its\":0,\"dom\":0,\"cl\":2}]}";
    Put("DVDirectory.cfg", reinterpret_cast<const uint8_t*>(kDirectory), sizeof kDirectory);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const uint8_t which = data[0];
    ++data;
    --size;
    const CVString folder(g_dir.c_str());
    switch (which) {
        case 0: {
            Put("fuzz/DVDirectory.cfg", data, size);
            CQVDCDirectory d;
            d.Load(CVString((g_dir + "fuzz/").c_str()));
            for (int i = 0; i < d.records.GetSize(); ++i) CheckNames(d.records[i]);
            d.Search(CVString("b"));
            d.Search(CVString(""));
            _tamor_vi::CVRect r(-1000000, 1000000, 1000000, -1000000);
            d.IsITSAvailable(12, &r);
            d.IsDOMAvailable(14, &r);
            CQVDCDirectoryRecordPtrArray leaves;
            for (int i = 0; i < d.records.GetSize(); ++i) d.records[i].GetLeafRecords(&leaves);
            break;
        }
        case 1: {
            Put("DVUserdat.cfg", data, size);
            CQVDCUserdat u;
            if (u.Load(folder, folder)) {
                for (int i = 0; i < u.records.GetSize(); ++i)
                    if (!QVDCIsPackageName(u.records[i].local.packageName) ||
                        !QVDCIsPackageName(u.records[i].server.packageName))
                        std::abort();
                // Records written read back to the same bytes (an empty list
                // is rebuilt from the packages instead).
                const std::string written = Read("DVUserdat.cfg");
                CQVDCUserdat again;
                if (u.records.GetSize() > 0 && (!again.Load(folder, folder) || Read("DVUserdat.cfg") != written))
                    std::abort();
            }
            Drop("DVUserdat.cfg");
            break;
        }
        case 2: {
            CQVDCVersion v;
            v.ParseConfigVersionReply(data, static_cast<unsigned>(size));
            break;
        }
        case 3: {
            Put("DVStreet.cfg", data, size);
            CQVDCStreetCfg s;
            s.Load(folder);
            _tamor_vi::CVRect r(-1000000, 1000000, 1000000, -1000000);
            s.IsInStreetArea(12, &r);
            Put("DVWifilog.cfg", data, size);
            CQVDCWifilog w;
            w.Load(folder);
            Drop("DVStreet.cfg");
            Drop("DVWifilog.cfg");
            break;
        }
        case 4: {
            Put("mapstyle.sty_svc", data, size);
            CQVDCStyleFile style("mapstyle", 102);
            style.SetFolder(folder);
            style.UpdateFromService();
            Drop("mapstyle.sty_svc");
            Drop("mapstyle.sty");
            break;
        }
        case 5: {
            Put("ResPack.rs_svc", data, size);
            CQVDCResPack pack;
            pack.SetFolder(folder);
            pack.CheckService();
            Drop("ResPack.rs_svc");
            break;
        }
        case 6: {
            const std::string vmp = g_dir + "vmp/";
            Put("vmp/p.dat", data, size);
            CQVDCUserdat u;
            u.folder = CVString(vmp.c_str());
            u.Rebuild(folder);
            // The same package beside a records file that does not name it.
            const uint8_t none[] = {'[', ']'};
            Put("vmp/DVUserdat.cfg", none, sizeof none);
            CQVDCUserdat beside;
            beside.Load(CVString(vmp.c_str()), folder);
            Drop("vmp/p.dat");
            Drop("vmp/DVUserdat.cfg");
            break;
        }
        case 7: {
            Put("DVVersion.cfg", data, size);
            CQVDCVersion v;
            v.Load(folder);
            Drop("DVVersion.cfg");
            break;
        }
        default:
            break;
    }
    return 0;
}
