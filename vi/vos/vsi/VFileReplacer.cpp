/*
 * Runs the platform's replacer, turns its bool results into 1 or 0, and records its failure text
 * when Begin or Commit fails.
 */
#include "vi/vos/vsi/VFileReplacer.h"

#include "vi/vos/vsi/VError.h"

namespace _tamor_vi {

int CVFileReplacer::Begin(const std::string& path) {
    if (!file_.Begin(path)) return V_FAIL(0, "%s", file_.Failure().c_str());
    return 1;
}

int CVFileReplacer::Write(const void* data, std::size_t size) { return file_.Write(data, size) ? 1 : 0; }

int CVFileReplacer::Commit() {
    if (!file_.Commit()) return V_FAIL(0, "%s", file_.Failure().c_str());
    return 1;
}

int CVFileReplacer::WriteWhole(const std::string& path, const void* data, std::size_t size) {
    CVFileReplacer r;
    if (!r.Begin(path)) return 0;
    // The result can be dropped: a failed write makes Commit fail.
    r.Write(data, size);
    return r.Commit();
}

}  // namespace _tamor_vi
