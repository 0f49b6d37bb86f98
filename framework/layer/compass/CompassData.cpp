/*
 * Builds compass records from the application's bundle in two passes: entries first become pairs
 * of records, then each record looks up its point image and takes a texture reference on it. The
 * references are held until the set is emptied. Taking and releasing them both go through the
 * owning layer, so a set must be cleared while that layer still works.
 */
#include "framework/layer/compass/CompassData.h"

#include "framework/layer/compass/CompassLayer.h"

namespace _tamor_framework {

using _tamor_vi::CVBundle;
using _tamor_vi::CVString;

CCompassData::CCompassData(CCompassLayer* owner) : m_pOwner(owner) { m_pLayer = owner; }

CCompassData::~CCompassData() { Clear(); }

// Records are appended and the second loop walks them all, so a set still holding old ones would
// take a second reference on their textures; UpdateData clears it first.
void CCompassData::BuildFromBundle(const CVBundle& bundle) {
    const _tamor_vi::CVArray<CVBundle, CVBundle&>* dataset = bundle.GetBundleArray(CVString("dataset"));
    if (!dataset) return;
    for (int i = 0; i < dataset->GetSize(); ++i) {
        const CVBundle& entry = (*dataset)[i];
        tagCompassDrawParam r;
        r.x = entry.GetInt(CVString("x"));
        r.y = entry.GetInt(CVString("y"));
        // A tick: anything outside the 32-bit count (or not a number) is 0.
        const double hide = entry.GetDouble(CVString("hidetime"));
        r.fadeStart = hide >= 0 && hide < 4294967296.0 ? static_cast<uint32_t>(hide) : 0;
        r.name = r.textureKey = CVString("IconCompass_BackGround");
        r.pointImage = kCompassBackgroundImage;
        r.kind = kCompassBackground;
        m_records.Add(r);
        r.name = r.textureKey = CVString("IconCompass");
        r.pointImage = kCompassNeedleImage;
        r.kind = kCompassNeedle;
        m_records.Add(r);
    }
    IVStyleInterface* style = m_pOwner ? m_pOwner->m_pStyle : nullptr;
    if (!style) return;
    for (int i = 0; i < m_records.GetSize(); ++i) {
        tagCompassDrawParam& r = m_records[i];
        tagStyleIcon* image = style->GetPointImage(r.pointImage);
        if (!image || image->name.IsEmpty()) continue;
        // The reference loads the image, which gives its size.
        if (!m_pOwner->AcquireTexture(image->name, image, nullptr)) continue;
        // The key changes only once the reference is held, so Clear releases under the name used
        // to acquire it.
        r.textureKey = image->name;
        if (image->image.width > 0 && image->image.height > 0) {
            r.width = image->image.width;
            r.height = image->image.height;
        }
    }
}

void CCompassData::Clear() {
    if (m_pOwner)
        for (int i = 0; i < m_records.GetSize(); ++i)
            if (!m_records[i].textureKey.IsEmpty()) m_pOwner->ReleaseTexture(m_records[i].textureKey);
    m_records.SetSize(0);
}

}  // namespace _tamor_framework
