#pragma once
// Shared by the extension and node layer tests: a style engine with point
// images and line styles from tables, a data callback answering a bundle
// the test builds, and element bundles in the callback's keys.
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/layer/extension/ExtensionLayer.h"
#include "testsupport/map/GridDrawFixture.h"
#include "vi/vos/vsi/VMem.h"

namespace overlay_test {

using namespace _tamor_framework;
using _tamor_vi::CVBundle;
using _tamor_vi::CVString;

// Point images by point-style number and line styles by id; images load
// with opaque white pixels so that their GL textures can be made.
class OverlayStyle : public tamor_test::TableStyle {
public:
    void Point(int n, const char* name, int w, int h) {
        auto icon = std::make_unique<tagStyleIcon>();
        icon->name = CVString(name);
        points[n] = std::move(icon);
        imageSizes[name] = {w, h};
    }
    // colour: red | green << 8 | blue << 16 | alpha << 24.
    void Line(int id, unsigned colour, int weight, int dashstyle = 0) {
        lines[id] = tagLineStyle{id, colour, weight, 1, 1.0f, 0, 0, dashstyle};
    }
    tagStyleIcon* GetPointImage(int n) override {
        auto it = points.find(n);
        return it == points.end() ? nullptr : it->second.get();
    }
    tagLineStyle* GetLineStyle(int id) override {
        auto it = lines.find(id);
        return it == lines.end() ? nullptr : &it->second;
    }
    int LoadImageRes(tagStyleIcon* r) override {
        if (!TableStyle::LoadImageRes(r)) return 0;
        if (!r->image.pixels) {
            const int bytes = r->image.texWidth * r->image.texHeight * 4;
            r->image.pixels = static_cast<unsigned char*>(VMALLOC(bytes));
            if (!r->image.pixels) return 0;
            std::memset(r->image.pixels, 0xFF, static_cast<size_t>(bytes));
            r->image.bitsPerPixel = 32;
        }
        return 1;
    }

    std::map<int, std::unique_ptr<tagStyleIcon>> points;
    std::map<int, tagLineStyle> lines;
};

// The callback's answer: the bundle and the value it gives.
struct Answer {
    CVBundle bundle;
    int result = 1;
    int calls = 0;
};
inline Answer& CurrentAnswer() {
    static Answer a;
    return a;
}
inline int AnswerCallback(CVBundle& out, unsigned long, unsigned long&) {
    Answer& a = CurrentAnswer();
    ++a.calls;
    out = a.bundle;
    return a.result;
}

// Geometry text of map points (map units; the text holds them times 100).
inline CVString PointGeo(int x, int y) {
    CVString s;
    _tamor_vi::CComplexPt(x * 100, y * 100).ToString(s);
    return s;
}
inline CVString LineGeo(const std::vector<std::vector<std::pair<int, int>>>& parts) {
    _tamor_vi::CComplexPt g;
    g.SetType(_tamor_vi::CComplexPt::TYPE_LINE);
    int minX = 0x7FFFFFFF, minY = 0x7FFFFFFF, maxX = -0x7FFFFFFF, maxY = -0x7FFFFFFF;
    for (const auto& part : parts) {
        _tamor_vi::CVPointArray a;
        for (const auto& p : part) {
            a.Add(_tamor_vi::_VPoint{p.first * 100, p.second * 100});
            minX = std::min(minX, p.first * 100), maxX = std::max(maxX, p.first * 100);
            minY = std::min(minY, p.second * 100), maxY = std::max(maxY, p.second * 100);
        }
        g.AddPart(&a);
    }
    g.SetBound(minX, minY, maxX, maxY);
    CVString s;
    g.ToString(s);
    return s;
}

// One element of "dataset".
struct Item {
    CVString geo;
    int in = 0, ty = 1, nst = 0, fst = 0, dir = -1, align = 0, of = 0;
    std::string tx;
    CVBundle Bundle() const {
        CVBundle b;
        b.SetString(CVString("geo"), geo);
        b.SetInt(CVString("in"), in);
        b.SetInt(CVString("ty"), ty);
        b.SetInt(CVString("nst"), nst);
        b.SetInt(CVString("fst"), fst);
        if (dir >= 0) b.SetInt(CVString("dir"), dir);
        b.SetInt(CVString("align"), align);
        b.SetInt(CVString("of"), of);
        if (!tx.empty()) b.SetString(CVString("tx"), CVString(tx.c_str()));
        return b;
    }
};

inline CVBundle Dataset(const std::vector<Item>& items) {
    _tamor_vi::CVArray<CVBundle, CVBundle&> list;
    for (const Item& i : items) {
        CVBundle b = i.Bundle();
        list.Add(b);
    }
    CVBundle out;
    out.SetBundleArray(CVString("dataset"), list);
    return out;
}

// Every key lies inside its batch and inside the built indices, and every
// index of a batch addresses one of its vertices.
inline bool KeysInsideBatches(const CExtensionData& d, std::string* why) {
    for (int k = 0; k < d.m_drawKeys.GetSize(); ++k) {
        const tagDrawKey& key = d.m_drawKeys[k];
        if (key.count == 0) continue;
        const int b = CExtensionData::KeyBatch(key);
        if (b < 0 || b >= static_cast<int>(d.m_batches.size())) {
            *why = "key " + std::to_string(k) + " names batch " + std::to_string(b);
            return false;
        }
        const tagExtensionBatch& batch = d.m_batches[static_cast<std::size_t>(b)];
        if (key.first < batch.firstIndex || key.first + key.count > batch.firstIndex + batch.indexCount ||
            key.first + key.count > d.m_indices.GetSize()) {
            *why = "key " + std::to_string(k) + " passes its batch";
            return false;
        }
    }
    for (const tagExtensionBatch& b : d.m_batches) {
        if (b.vertexCount > kExtensionBatchVertices) {
            *why = "a batch of " + std::to_string(b.vertexCount) + " vertices";
            return false;
        }
        for (int i = b.firstIndex; i < b.firstIndex + b.indexCount; ++i)
            if (d.m_indices[i] >= b.vertexCount) {
                *why = "index " + std::to_string(i) + " past its batch";
                return false;
            }
    }
    return true;
}

}  // namespace overlay_test
